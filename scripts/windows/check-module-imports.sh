#!/usr/bin/env bash
# Checks a Windows VST3 module: it imports only DLLs that every 64-bit Windows ships
# (no MinGW runtime, no codec DLLs) and exports the VST3 entry points.
#
# usage: check-module-imports.sh MODULE
set -euo pipefail
module=${1:?usage: check-module-imports.sh MODULE}

# Windows system DLLs the framework may use (names compared in lower case).
system_dlls=" advapi32.dll comdlg32.dll crypt32.dll dwmapi.dll dxgi.dll gdi32.dll imm32.dll
 kernel32.dll msvcrt.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll setupapi.dll
 shell32.dll shlwapi.dll user32.dll uuid.dll uxtheme.dll version.dll wininet.dll
 winmm.dll ws2_32.dll wsock32.dll d2d1.dll dwrite.dll d3d11.dll bcrypt.dll "

dump=$(x86_64-w64-mingw32-objdump -p "$module")
mapfile -t imports < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | sort -fu)
status=0
echo "imported DLLs:"
for dll in "${imports[@]}"; do
    lower=${dll,,}
    if [[ $system_dlls == *" $lower "* || $system_dlls == *" $lower"$'\n'* || $system_dlls == *$'\n'"$lower "* ]]; then
        echo "  $dll"
    else
        echo "  $dll   <- not a Windows system DLL"
        status=1
    fi
done

for symbol in GetPluginFactory InitDll ExitDll; do
    if grep -qE "^\s*\[\s*[0-9]+\] $symbol$" <<<"$dump"; then
        echo "exports $symbol"
    else
        echo "missing export: $symbol"
        status=1
    fi
done
exit $status
