#pragma once

#include <optional>
#include <string>
#include <vector>

// The XML text inside a state block, read here rather than by the framework's XML parser. The
// state is only ever text this plug-in wrote, so the reader takes what the writer writes and
// refuses everything else: comments, CDATA sections, processing instructions other than the
// leading declaration, document types, text between tags, entities other than the predefined
// ones and complete character references, any element nested deeper than a state's entries,
// and text, values and references beyond what the writer writes at its largest (the bounds in
// PluginState.h).
namespace PluginState
{
// The writer puts the parameter tree's root down with its entries ("PARAM", each a tag that
// closes itself) directly inside it: a saved state is two elements deep. Value trees of
// another shape (a foreign root, an entry that is not a PARAM) still read; deeper nesting
// never came from us.
constexpr int maxStateDepth = 2;

// The root carries the three extras and an entry its "id" and "value"; the parameter tree
// has no properties of its own. At most three attributes on an element, checked against
// eight.
constexpr int maxAttributesPerElement = 8;

// The root and one entry for each of the 263 parameters: 264 elements, about an eighth of
// this.
constexpr int maxStateElements = 2048;

// What a state holds for the plug-in, read from the text: the root's three extras and the
// PARAM entries directly inside it, each as UTF-8 with its references decoded. These are the
// only element and attribute names the writer writes. Any other element or attribute (the root's
// own name among them) is checked as the rest of the text and then left unread: nothing of it
// reaches a value, and no text reaches the framework's XML reader or value tree, which take
// some names as instructions (an attribute named "base64:..." sizes a buffer from its value).
struct StateValues
{
    struct Entry
    {
        std::string id;
        std::optional<std::string> value;
    };

    // The first of each on the root. The preset name keeps at most maxNameLength characters.
    std::optional<std::string> presetName, program, ports;
    std::vector<Entry> entries; // in the order of the text
};

// Reads the numBytes of text (no zero byte among them) when they are well-formed UTF-8 shaped as
// the writer shapes a state and within its bounds; false, with values undefined, otherwise.
// Linear in numBytes.
bool readStateText (const char* text, int numBytes, StateValues& values);
} // namespace PluginState
