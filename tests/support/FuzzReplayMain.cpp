// Feeds every file under the given folders (or the given files) to the fuzz entry point
// once, so the seed corpus runs in every build under whatever sanitizers it was built with.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
    int replayFile (const std::filesystem::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
        return 1;
    }
}

int main (int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path root (argv[i]);
        if (std::filesystem::is_directory (root))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator (root))
                if (entry.is_regular_file())
                    replayed += replayFile (entry.path());
        }
        else if (std::filesystem::is_regular_file (root))
        {
            replayed += replayFile (root);
        }
    }

    std::printf ("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
