// Reaches the stand-in host's private record of pixel-image layouts (its src/ folder).
#include "PixelImageLayout.h"
