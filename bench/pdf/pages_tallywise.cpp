// Our side of the PDF-writing row of scripts/bench.sh as a whole process: the 100-page comparison
// document written with our printer to a file, the way the program writes its reports.
//   pages_tallywise OUT.pdf
#include "PagesTallywise.h"
#include "platform/AtomicFile.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pages_tallywise OUT.pdf\n");
        return 2;
    }
    try {
        platform::WriteFileAtomically(argv[1], pages_content::DrawWithTallywise());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pages_tallywise: %s\n", e.what());
        return 1;
    }
    return 0;
}
