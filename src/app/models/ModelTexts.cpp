// The text form and hash of the header-only records, defined once here
// instead of inline in every file that includes them.

#include "models/ComputeGroupsState.h"
#include "models/FieldTable.h"
#include "models/MakeRealProfileState.h"
#include "models/MigrationData.h"
#include "models/ProfilesState.h"
#include "models/SetupState.h"
#include "models/TrayState.h"
#include "models/TrayTitleState.h"

MELVORA_RECORD_TEXT_AND_HASH(ComputeGroupsState, computeGroupsStateFields)
MELVORA_RECORD_TEXT_AND_HASH(MakeRealProfileState, makeRealProfileStateFields)
MELVORA_RECORD_TEXT_AND_HASH(MigrationData, migrationDataFields)
MELVORA_RECORD_TEXT_AND_HASH(ProfilesState, profilesStateFields)
MELVORA_RECORD_TEXT_AND_HASH(SetupState, setupStateFields)
MELVORA_RECORD_TEXT_AND_HASH(TrayState, trayStateFields)
MELVORA_RECORD_TEXT_AND_HASH(TrayTitleState, trayTitleStateFields)
