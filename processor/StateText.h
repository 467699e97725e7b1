#pragma once

// The shape of the XML text inside a state block, checked before the framework's parser
// sees it. The state is only ever text this plug-in wrote, so the check takes what the
// writer writes and refuses everything else: comments, CDATA sections, processing
// instructions other than the leading declaration, document types, text between tags,
// entities other than the predefined ones and complete character references, any element
// nested deeper than a state's entries, and text, values and references beyond what the
// writer writes at its largest (the bounds in PluginState.h).
namespace PluginState
{
// The writer puts the parameter tree's root down with its entries ("PARAM", each a tag that
// closes itself) directly inside it: a saved state is two elements deep. Value trees of
// another shape (a foreign root, an entry that is not a PARAM) still read; deeper nesting
// never came from us, and the framework's parser and tree both recurse once per level.
constexpr int maxStateDepth = 2;

// The root carries the three extras and an entry its "id" and "value"; the parameter tree
// has no properties of its own. Each attribute becomes a tree property, set after a linear
// search through those before it: 370,000 attributes on one element take 25 s to read.
constexpr int maxAttributesPerElement = 8;

// The root and one entry for each of the 263 parameters. Every new tag and attribute name
// goes into the framework's one sorted pool of names: 400,000 elements of distinct names
// take 3 s to read. About eight times what we write reads in a few milliseconds.
constexpr int maxStateElements = 2048;

// The bytes of a root's preset name past the maxNameLength characters a restore keeps, to be
// dropped from the text before it is parsed; empty when the name is no longer.
struct NameCut
{
    int from = 0;
    int to = 0;
};

// Whether the numBytes of text (no zero byte among them) are well-formed UTF-8 shaped as
// the writer shapes a state and, without the name's cut, within its bounds. Linear in numBytes.
bool isStateText (const char* text, int numBytes, NameCut& cut);
} // namespace PluginState
