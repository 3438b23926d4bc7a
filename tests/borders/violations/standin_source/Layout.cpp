// Reaches the stand-in host's private access class, which only its source folder holds.
#include "HostAccess.h"
