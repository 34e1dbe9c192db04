#pragma once

// For the one source file of a test that starts the media back end: it keeps what it
// allocates for the whole process (its plug-in registry, thread pools), so the leak check
// leaves the back end's own libraries out. A definition, not a declaration: include it once.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\n";
}
