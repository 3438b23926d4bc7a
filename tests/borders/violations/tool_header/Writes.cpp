// Writes a manifest with the authoring tool's own library.
#include "axfpack/Manifest.h"
