// A file of the program's own for what it must read back: without a name, in $TMPDIR (/tmp unless
// set), gone with its descriptor. Standard input kept to be read twice, a FITS file made for a pipe.
#pragma once

#include <string>

#include "sample/descriptor.h"

// Closed, with the errno in error, when none can be made.
descriptor scratch_file(int &error);

// Where scratch files go: $TMPDIR, or /tmp.
std::string scratch_directory();
