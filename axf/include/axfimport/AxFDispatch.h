// Material creation for an AxF record: the representation is chosen again, decoded and
// handed to the converter of its class.
#pragma once

#include "axfimport/AxFFile.h"
#include "matcore/ApplicationData.h"
#include "matcore/MaterialFileRecord.h"

// Fills data.material from the record's representation. For car paint, performance
// receives a new TalvernPBR material (owned by the caller) built from the fallback
// representation; it stays null otherwise.
QorStatus SetAxFMaterialParameters(IAxFFile& file, Vis::MaterialFileInfoPtr info,
                                   Vis::ExtMaterialApplicationData& data, VisMaterial*& performance);
