// Where the maker's web host is: the environment variable CORVBSL_WEB_HOST, else the settings value
// "WebHost" of ("Corvane Devices, Inc", "CorvBSL"), else the maker's own host.
#pragma once

#include <QString>

QString ConfiguredWebHost();
