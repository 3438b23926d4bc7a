// The glTF export reaching across into the batch of workers.
#include "batch/Batch.h"
