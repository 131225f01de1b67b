#pragma once
// The journal's filter and sort read from the command line, shared by the journal command and
// the journal printouts of the report command.
#include "warehouse/warehousecommands.h"

class CliCall;

// Reads --docs, --dates, --client and --sort for the journal of the given kind; a bad value
// or a second filter throws CliUsageError.
WarehouseCommands::JournalQuery journalQueryOf(const CliCall &call, JournalView::Kind kind);
