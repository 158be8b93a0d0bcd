// Writes its second argument as the whole new content of the file named by
// its first (the system's bytes), as the program writes its files; exit code
// 0 when written. The test runs it under strace to kill it at each step.
#include "platform/files.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return platform::WriteNewFile(platform::DecodePath(argv[1]), argv[2], platform::kTextMode) ? 0
                                                                                               : 1;
}
