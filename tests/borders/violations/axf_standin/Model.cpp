// Builds an AxF file with the AxF stand-in's own model.
#include "axf/standin/AxFStandIn.h"
