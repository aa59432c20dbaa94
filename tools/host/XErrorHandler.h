#pragma once

/** Makes X errors harmless for the rest of the process (used by the test host and the
    editor's GUI tests). The framework installs its own
    handler only in a standalone application; without one, the first top-level window on
    a bare Xvfb can end the process. Does nothing where there is no X.
*/
void ignoreXErrors();
