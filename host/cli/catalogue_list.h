// `huehost list`: the plug-in's catalogue for a terminal.
#ifndef HUEH_HOST_CATALOGUE_LIST_H
#define HUEH_HOST_CATALOGUE_LIST_H

#include <string>

#include "plugin_loader.h"

namespace huehost {

// Code page 932 text as UTF-8; false if the bytes are not valid in it.
bool Cp932ToUtf8(const std::string& cp932, std::string& utf8);

// One line per blend function: index, key, display name, name bytes in hex.
std::string CatalogueText(const hueh::PluginExports& plugin);

// Writes UTF-8 text to stdout; a Windows console gets it as UTF-16 so that
// it shows the characters whatever its code page.
void PrintUtf8(const std::string& text);

}  // namespace huehost

#endif
