// The field tables, text form and hash of the header-only records, kept here
// so the files that include them need no JSON codecs.

#include "models/ComputeGroupsState.h"
#include "models/FieldTable.h"
#include "models/MakeRealProfileState.h"
#include "models/MigrationData.h"
#include "models/ProfilesState.h"
#include "models/SetupState.h"
#include "models/TrayState.h"
#include "models/TrayTitleState.h"

#include <tuple>

namespace
{
    // Each entry pairs a member pointer with the name shown in the text form. A member added to a
    // record needs an entry in its table as well, or the text and hash will not reflect it.
    constexpr auto computeGroupsStateFields = std::tuple(field(&ComputeGroupsState::proxiesData, "proxiesData"),
        field(&ComputeGroupsState::sortType, "sortType"), field(&ComputeGroupsState::delayMap, "delayMap"),
        field(&ComputeGroupsState::selectedMap, "selectedMap"),
        field(&ComputeGroupsState::defaultTestUrl, "defaultTestUrl"));

    // Lists all ten members in declaration order. `rules` and `addedRules` stay separate entries
    // because the first replaces the profile's rules and the second extends them, so equal lists
    // in different places mean different configurations.
    constexpr auto makeRealProfileStateFields = std::tuple(field(&MakeRealProfileState::profilesPath, "profilesPath"),
        field(&MakeRealProfileState::profileId, "profileId"), field(&MakeRealProfileState::rawConfig, "rawConfig"),
        field(&MakeRealProfileState::realPatchConfig, "realPatchConfig"),
        field(&MakeRealProfileState::overrideDns, "overrideDns"),
        field(&MakeRealProfileState::appendSystemDns, "appendSystemDns"),
        field(&MakeRealProfileState::proxyGroups, "proxyGroups"), field(&MakeRealProfileState::rules, "rules"),
        field(&MakeRealProfileState::addedRules, "addedRules"), field(&MakeRealProfileState::defaultUA, "defaultUA"));

    // Covers the stored members only; config() is computed from `configMap` and adds nothing of
    // its own. An absent `configMap` is a valid state that stands for the default settings.
    constexpr auto migrationDataFields
        = std::tuple(field(&MigrationData::configMap, "configMap"), field(&MigrationData::rules, "rules"),
            field(&MigrationData::scripts, "scripts"), field(&MigrationData::profiles, "profiles"),
            field(&MigrationData::links, "links"), field(&MigrationData::proxyGroups, "proxyGroups"));

    constexpr auto profilesStateFields = std::tuple(field(&ProfilesState::profiles, "profiles"),
        field(&ProfilesState::currentProfileId, "currentProfileId"), field(&ProfilesState::columns, "columns"));

    // Several names also occur in makeRealProfileStateFields, but a member pointer belongs to its
    // record, so each record needs its own table.
    constexpr auto setupStateFields = std::tuple(field(&SetupState::profileId, "profileId"),
        field(&SetupState::profileLastUpdateDate, "profileLastUpdateDate"),
        field(&SetupState::overwriteType, "overwriteType"), field(&SetupState::rules, "rules"),
        field(&SetupState::proxyGroups, "proxyGroups"), field(&SetupState::addedRules, "addedRules"),
        field(&SetupState::script, "script"), field(&SetupState::overrideDns, "overrideDns"),
        field(&SetupState::dns, "dns"));

    constexpr auto trayStateFields = std::tuple(field(&TrayState::mode, "mode"), field(&TrayState::port, "port"),
        field(&TrayState::autoLaunch, "autoLaunch"), field(&TrayState::systemProxy, "systemProxy"),
        field(&TrayState::tunEnable, "tunEnable"), field(&TrayState::isStart, "isStart"),
        field(&TrayState::locale, "locale"), field(&TrayState::brightness, "brightness"),
        field(&TrayState::groups, "groups"), field(&TrayState::selectedMap, "selectedMap"),
        field(&TrayState::showTrayTitle, "showTrayTitle"));

    // `showTrayTitle` is listed in trayStateFields too; renaming the member means changing both
    // tables.
    constexpr auto trayTitleStateFields = std::tuple(
        field(&TrayTitleState::traffic, "traffic"), field(&TrayTitleState::showTrayTitle, "showTrayTitle"));
}

// These lines stand outside the unnamed namespace because they define toString() and qHash(),
// which the headers declare for other files to link against. The tables themselves stay private to
// this file. A further record of this kind needs both a table above and a line here.
MELVORA_RECORD_TEXT_AND_HASH(ComputeGroupsState, computeGroupsStateFields)
MELVORA_RECORD_TEXT_AND_HASH(MakeRealProfileState, makeRealProfileStateFields)
MELVORA_RECORD_TEXT_AND_HASH(MigrationData, migrationDataFields)
MELVORA_RECORD_TEXT_AND_HASH(ProfilesState, profilesStateFields)
MELVORA_RECORD_TEXT_AND_HASH(SetupState, setupStateFields)
MELVORA_RECORD_TEXT_AND_HASH(TrayState, trayStateFields)
MELVORA_RECORD_TEXT_AND_HASH(TrayTitleState, trayTitleStateFields)
