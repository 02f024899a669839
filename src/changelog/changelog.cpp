#include "changelog/changelog.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace tonvela::changelog {
namespace {

// What the reader does with each thing a hand-edited file may hold:
//
//  no file, a directory or device at the path, a read error  -> no entries
//  more than CHANGELOG_MAX_BYTES (1 MiB)                      -> no entries, not even parsed
//  invalid YAML (yaml-cpp's own error, an unknown alias)      -> no entries
//  an empty file, only comments, or a null document           -> no entries
//  two or more documents ("---" between them)                 -> no entries (the layout is one document)
//  collections nested deeper than CHANGELOG_MAX_NESTING       -> no entries
//  aliases standing for more than CHANGELOG_MAX_EXPANDED      -> no entries
//  a top level that is a mapping or a scalar                  -> no entries
//  a version or change entry that is not a mapping            -> that item is skipped
//  `changes` that is not a sequence (scalar, mapping, null)   -> the version with no changes
//  `version`, `date`, `type` or `text` that is null or a
//    sequence or mapping                                      -> that value is missing
//  unquoted numbers, dates, booleans                          -> the text as written ("1.10", "2024-01-05")
//  tags (!!str, !!python/object...)                           -> ignored: only the plain data is read
//  a key written twice                                        -> the last one counts
//  an alias to a node that is not finished yet (itself)       -> null, so the data never has a cycle
//
// "Invalid" is yaml-cpp 0.7's verdict, which is lenient in places: a quoted
// string left open at the end of the file, for one, is read up to the end.
//
// The YAML is read through yaml-cpp's event interface into a small arena of
// plain nodes, never into YAML::Node: the events let the reader stop a deep
// document at the first level past the limit, before yaml-cpp recurses further,
// and the arena shares an aliased node instead of copying it, so nothing here
// recurses or grows with the expansion of aliases.

enum class NodeKind { null, scalar, sequence, mapping };

struct PlainNode {
    NodeKind kind = NodeKind::null;
    std::string scalar;
    // Sequence items, or mapping keys and values alternating.
    std::vector<std::size_t> children;
    // Nodes plus scalar bytes this node stands for, aliases expanded.
    std::size_t weight = 0;
};

struct TooDeep : std::runtime_error {
    TooDeep(const std::string& what, const YAML::Mark& where) : std::runtime_error(what), mark(where) {}
    YAML::Mark mark;
};
struct TooExpanded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PlainDataBuilder : public YAML::EventHandler {
public:
    std::vector<PlainNode> nodes;
    std::optional<std::size_t> root;

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
        _finish(_add(NodeKind::null, {}), anchor);
    }

    void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
        const auto found = _anchors.find(anchor);
        if (found == _anchors.end()) {
            _finish(_add(NodeKind::null, {}), YAML::NullAnchor);
            return;
        }
        _spend(nodes[found->second].weight);
        _attach(found->second);
    }

    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, const std::string& value) override {
        _finish(_add(NodeKind::scalar, value), anchor);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        _open(NodeKind::sequence, mark, anchor);
    }
    void OnSequenceEnd() override { _close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        _open(NodeKind::mapping, mark, anchor);
    }
    void OnMapEnd() override { _close(); }

private:
    struct OpenCollection {
        std::size_t node;
        YAML::anchor_t anchor;
    };

    std::size_t _add(NodeKind kind, std::string scalar) {
        _spend(1 + scalar.size());
        PlainNode node;
        node.kind = kind;
        node.weight = 1 + scalar.size();
        node.scalar = std::move(scalar);
        nodes.push_back(std::move(node));
        const std::size_t index = nodes.size() - 1;
        _attach(index);
        return index;
    }

    void _attach(std::size_t index) {
        if (_open_collections.empty()) {
            root = index;
        } else {
            nodes[_open_collections.back().node].children.push_back(index);
        }
    }

    void _open(NodeKind kind, const YAML::Mark& mark, YAML::anchor_t anchor) {
        if (_open_collections.size() >= CHANGELOG_MAX_NESTING) {
            throw TooDeep("collections nested deeper than " + std::to_string(CHANGELOG_MAX_NESTING) + " levels", mark);
        }
        const std::size_t index = _add(kind, {});
        _open_collections.push_back({index, anchor});
    }

    void _close() {
        const OpenCollection closed = _open_collections.back();
        _open_collections.pop_back();
        PlainNode& node = nodes[closed.node];
        // Each child's weight was already spent, so the sum stays within the budget.
        for (const std::size_t child : node.children) node.weight += nodes[child].weight;
        _finish(closed.node, closed.anchor);
    }

    // Anchors become visible to aliases only once their node is complete.
    void _finish(std::size_t index, YAML::anchor_t anchor) {
        if (anchor != YAML::NullAnchor) _anchors[anchor] = index;
    }

    void _spend(std::size_t units) {
        if (units > CHANGELOG_MAX_EXPANDED - _spent) {
            throw TooExpanded("the document, aliases expanded, is larger than " +
                              std::to_string(CHANGELOG_MAX_EXPANDED) + " units");
        }
        _spent += units;
    }

    std::vector<OpenCollection> _open_collections;
    std::unordered_map<YAML::anchor_t, std::size_t> _anchors;
    std::size_t _spent = 0;
};

std::optional<std::string> scalar_text(const std::vector<PlainNode>& nodes, std::size_t index) {
    if (nodes[index].kind != NodeKind::scalar) return std::nullopt;
    return nodes[index].scalar;
}

// Calls visit(key, value_index) for each pair of a mapping whose key is a scalar.
template <typename Visit>
void for_each_pair(const std::vector<PlainNode>& nodes, const PlainNode& mapping, Visit visit) {
    for (std::size_t i = 0; i + 1 < mapping.children.size(); i += 2) {
        const PlainNode& key = nodes[mapping.children[i]];
        if (key.kind == NodeKind::scalar) visit(key.scalar, mapping.children[i + 1]);
    }
}

ChangeEntry change_from(const std::vector<PlainNode>& nodes, const PlainNode& mapping) {
    ChangeEntry change;
    for_each_pair(nodes, mapping, [&](const std::string& key, std::size_t value) {
        if (key == "type") change.type = scalar_text(nodes, value);
        if (key == "text") change.text = scalar_text(nodes, value);
    });
    return change;
}

VersionEntry version_from(const std::vector<PlainNode>& nodes, const PlainNode& mapping) {
    VersionEntry entry;
    for_each_pair(nodes, mapping, [&](const std::string& key, std::size_t value) {
        if (key == "version") entry.version = scalar_text(nodes, value);
        if (key == "date") entry.date = scalar_text(nodes, value);
        if (key == "changes") {
            entry.changes.clear();
            if (nodes[value].kind != NodeKind::sequence) return;
            for (const std::size_t item : nodes[value].children) {
                if (nodes[item].kind == NodeKind::mapping) entry.changes.push_back(change_from(nodes, nodes[item]));
            }
        }
    });
    return entry;
}

ChangelogRead problem(ChangelogRead::Problem kind, std::string source, std::string detail,
                      const YAML::Mark& where = YAML::Mark::null_mark()) {
    ChangelogRead result;
    result.problem = kind;
    result.source = std::move(source);
    result.detail = std::move(detail);
    if (where.line >= 0 && where.column >= 0) {  // a null mark has -1 in both
        result.line = static_cast<std::size_t>(where.line) + 1;
        result.column = static_cast<std::size_t>(where.column) + 1;
    }
    return result;
}

std::string too_large(std::uintmax_t bytes) {
    return std::to_string(bytes) + " bytes, more than the " + std::to_string(CHANGELOG_MAX_BYTES) + " accepted";
}

}  // namespace

std::string ChangelogRead::message() const {
    if (problem == Problem::none) return {};
    std::string text = source;
    if (line > 0) text += ":" + std::to_string(line) + ":" + std::to_string(column);
    return text + ": " + detail;
}

ChangelogRead parse_changelog(std::string_view text, std::string source) {
    using Problem = ChangelogRead::Problem;
    if (text.size() > CHANGELOG_MAX_BYTES) return problem(Problem::too_large, std::move(source), too_large(text.size()));

    PlainDataBuilder builder;
    try {
        std::istringstream stream{std::string(text)};
        YAML::Parser parser(stream);
        if (!parser.HandleNextDocument(builder)) return problem(Problem::empty, std::move(source), "no document");
        PlainDataBuilder after;
        if (parser.HandleNextDocument(after)) {
            return problem(Problem::malformed, std::move(source), "one document expected, found more");
        }
    } catch (const TooDeep& deep) {
        return problem(Problem::too_deep, std::move(source), deep.what(), deep.mark);
    } catch (const TooExpanded& expanded) {
        return problem(Problem::too_expanded, std::move(source), expanded.what());
    } catch (const YAML::Exception& yaml) {
        return problem(Problem::malformed, std::move(source), yaml.msg, yaml.mark);
    } catch (const std::exception& other) {
        // yaml-cpp may let a standard exception through (a bad conversion
        // inside the scanner); the text is unusable all the same.
        return problem(Problem::malformed, std::move(source), other.what());
    }

    const std::vector<PlainNode>& nodes = builder.nodes;
    if (!builder.root || nodes[*builder.root].kind == NodeKind::null) {
        return problem(Problem::empty, std::move(source), "null document");
    }
    const PlainNode& top = nodes[*builder.root];
    if (top.kind != NodeKind::sequence) {
        return problem(Problem::not_a_sequence, std::move(source), "a list of versions expected at the top level");
    }

    ChangelogRead result;
    for (const std::size_t item : top.children) {
        if (nodes[item].kind == NodeKind::mapping) result.entries.push_back(version_from(nodes, nodes[item]));
    }
    return result;
}

ChangelogRead read_changelog(const std::filesystem::path& path) {
    using Problem = ChangelogRead::Problem;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return problem(Problem::missing, path.string(), "no such file");
    }
    // A FIFO or device at the path could block or never end: only plain files are read.
    if (error || status.type() != std::filesystem::file_type::regular) {
        return problem(Problem::unreadable, path.string(), "a regular file expected");
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return problem(Problem::unreadable, path.string(), error.message());
    if (size > CHANGELOG_MAX_BYTES) return problem(Problem::too_large, path.string(), too_large(size));

    std::ifstream file(path, std::ios::binary);
    if (!file) return problem(Problem::unreadable, path.string(), "cannot be opened");
    // Read one byte past the cap: the file may have grown since it was measured.
    std::string content(static_cast<std::size_t>(CHANGELOG_MAX_BYTES) + 1, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (file.bad()) return problem(Problem::unreadable, path.string(), "read error");
    content.resize(static_cast<std::size_t>(file.gcount()));
    return parse_changelog(content, path.string());
}

std::vector<VersionEntry> load_changelog(const std::filesystem::path& path) { return read_changelog(path).entries; }

std::string current_version(const std::filesystem::path& path) {
    const std::vector<VersionEntry> entries = load_changelog(path);
    if (entries.empty() || !entries.front().version) return "?";
    return *entries.front().version;
}

}  // namespace tonvela::changelog
