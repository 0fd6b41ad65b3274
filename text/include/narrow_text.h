// Narrow texts are std::string bytes in the locale's encoding (the system
// code page); wide texts are QString. Every conversion between the two goes
// through this pair, so there is one place that decides the encoding.
#pragma once

#include <QString>
#include <string>

QString NarrowToWide(const std::string& narrow);
std::string WideToNarrow(const QString& wide);
