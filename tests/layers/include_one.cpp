// Compiled with the include folders of a caller above the engine, naming
// one header in QV_HEADER. For a private header of the engine the
// compilation must stop here: the header is not found.
#include QV_HEADER

int main() { return 0; }
