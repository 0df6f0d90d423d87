// What every program with a command line says of itself in the same words:
// its version and copyright. LINELIST_VERSION comes from the build.
#pragma once

constexpr char VersionLead[] = "linelist " LINELIST_VERSION
                               "\n"
                               "Copyright (C) 2026 the linelist authors\n";

constexpr char VersionTail[] =
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
