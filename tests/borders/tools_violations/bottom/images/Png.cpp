// The image files, the bottom room, reaching up into the report.
#include "report/Thumbnails.h"
