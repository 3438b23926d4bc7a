// Material creation for an AxF record: the representation is chosen again, decoded and
// handed to the converter of its class.
#pragma once

#include "axfimport/AxFFile.h"
#include "matcore/HostPtr.h"
#include "matimport/ApplicationData.h"
#include "matimport/MaterialFileRecord.h"

// What converting an AxF record hands back beside the material it filled.
struct AxFConversion {
    QorStatus status = kQorOk;
    // For car paint, a new TalvernPBR material built from the fallback representation,
    // which the caller owns; null otherwise.
    matcore::HostPtr<VisMaterial> performance;
};

// Fills data.material from the record's representation.
AxFConversion SetAxFMaterialParameters(IAxFFile& file, Vis::MaterialFileInfoPtr info,
                                       Vis::ExtMaterialApplicationData& data);
