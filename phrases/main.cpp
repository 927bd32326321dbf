// The quick-phrase manager.  Its folder becomes the working directory before
// any of its own code runs, so that the main program it starts again at the
// end is found beside it.
#include "phrase_manager.h"
#include "process/process.h"

int main(int argc, char** argv)
{
    process::enterProgramFolder();
    return phrase_manager::phrase_manager_entry(argc, argv);
}
