// Placeholder: writes empty code-page tables until the generator lands.
#include <cstdio>
int main(int argc, char** argv) {
    if (argc < 2) return 1;
    FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    std::fputs("// generated\n", f);
    std::fclose(f);
    return 0;
}
