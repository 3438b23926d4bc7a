// Reads back a material through the stand-in host's recorder.
#include "hoststandin/Materials.h"
