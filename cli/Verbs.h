#pragma once
// The declaration of each verb, one file each; Verbs() (Cli.cpp) lists them
// in the order of the help.

#include "Cli.h"

namespace lavron3::cli {

Verb PortsVerb();
Verb ObjectsVerb();
Verb ShowVerb();
Verb ExportVerb();
Verb ImportVerb();
Verb DiffVerb();
Verb HistoryVerb();
Verb RollbackVerb();
Verb ReportVerb();
Verb ReadVerb();
Verb ProgramVerb();
Verb CompareVerb();
Verb KeysVerb();
Verb EnrolVerb();
Verb ServerVerb();
Verb SyncVerb();

} // namespace lavron3::cli
