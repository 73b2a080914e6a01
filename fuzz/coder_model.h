// A reference model of what a line reads back as after coding, written from
// the coder's documented rules rather than from its code, so that the
// round-trip target compares two independent readings of those rules.
//
// Text coding: a lone '$' followed by a keyword (any case) and, somewhere
// after the keyword, a closing '$' is stored as '$', the keyword's own
// spelling and one blank, the value being dropped; any other byte is kept.
// Decoding then fills keywords in after every '$' that was stored as a
// literal, which is a run of one or two '$' (a run of three or more is
// stored as a repeat code and opens nothing), with the value and a blank
// when values are filled and the value is not empty. The decoder matches
// keywords against the coded bytes, so a keyword whose colon starts a run of
// three or more colons (stored as one repeat code) is not seen there.
#pragma once
#include <string>

#include "lib/store/compress.h"

// One pass of keyword handling over text. maxOpenRun is the longest run of
// '$' whose members open a keyword (1 for the coder, 2 for the decoder);
// fill, when given, supplies the values (only non-empty ones are written).
std::string ModelKeywordPass(const std::string& text, size_t maxOpenRun,
                             const KeywordValues* fill);

// What ExpandLine(CompressLine(line)) gives: line cut to 255 bytes, then for
// the text coding the coder's pass and the decoder's pass (values from kv
// when kv->Expand is set).
std::string ModelRoundTrip(const std::string& line, const KeywordValues* kv);
