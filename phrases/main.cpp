// The quick-phrase manager.  Its window comes with its own code; this entry
// only makes its folder the working directory and starts the helper module.
#include "process/process.h"
#include "utility.h"

int main()
{
    process::enterProgramFolder();
    utility::init_utility_module();
    return 0;
}
