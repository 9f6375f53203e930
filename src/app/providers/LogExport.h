#pragma once

#include <QString>

class StateContainer;

/// The state snapshot that opens an exported log: version, system, TUN,
/// connection, mode, profile and proxy selections with their latest delays.
/// Each line ends with a line feed; a line that cannot be computed is left out.
[[nodiscard]] QString buildLogSnapshot(StateContainer &state);
