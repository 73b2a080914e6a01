// The branch graph of a file's history as inline SVG: the lanes vllog
// draws (loggraph.h), one per line of descent and at most LOG_MAX_LANES
// side by side with the rest folded into one column, a dot per version
// linking to its text, and a line from each version to its parent where
// that is listed below it (down its lane, then across to the parent). Only
// presentation attributes, so that the page's policy (no inline style, no
// script) holds; its size grows with the versions alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/log/logapi.h"

// Geometry shared with the history table (kLogStyle): each line of a row's
// text is WEB_GRAPH_LINE pixels high and each row has WEB_GRAPH_PAD pixels
// above and below it, so that a version's dot sits on its row's first line.
enum : uint32_t { WEB_GRAPH_LINE = 20, WEB_GRAPH_PAD = 2 };

// The SVG of the graph of log's entries (newest first, as listed), the
// entry k's row rowLines[k] lines high; dots link to the text of source key.
std::string WebGraphSvg(const LogHistory& log, const std::vector<uint32_t>& rowLines,
                        const std::string& key);
