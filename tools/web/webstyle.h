// The style sheet's parts, one per kind of page, joined by StyleSheet().
#pragma once
extern const char kProjectStyle[];  // project, labels (webproject.cpp)
extern const char kLogStyle[];      // a file's history and graph (weblog.cpp)
extern const char kTextStyle[];     // version text and annotation (webtext.cpp)
extern const char kDiffStyle[];     // differences (webdiff.cpp)
