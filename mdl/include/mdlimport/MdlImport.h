// What the provider calls of the MDL import: listing a module's materials and creating
// the host material of one of them. Both tell the conversion report the provider installed
// (matcore/Reporting.h), when it reads one, what their statuses do not say: why a step
// failed and what of the material did not reach the host.
#pragma once

#include <vector>

#include "matimport/MaterialFileRecord.h"
#include "matimport/ProviderParameters.h"
#include "platform/QorStatus.h"
#include "platform/QorUnicodeString.h"
#include "platform/VisMaterial.h"

namespace mdlimport {

// Appends the database names of the materials of the module at path to names.
QorStatus ListMdlModuleMaterials(const QorUnicodeString& path,
                                 const Vis::MaterialProviderParameters& parameters,
                                 std::vector<QorUnicodeString>& names);

// Instantiates, distils and bakes the record's material into material (which may be
// null: then nothing is written). Returns 0 or kGeneralFailure.
QorStatus CreateMdlMaterial(Vis::MaterialFileInfoPtr info,
                            const Vis::MaterialProviderParameters& parameters, VisMaterial* material);

}  // namespace mdlimport
