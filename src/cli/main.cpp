// debarcode: the debarcoding workflow without a window.
#include "cli/commands.h"

int main(int argc, char** argv) { return dbc::cli::Main(argc, argv); }
