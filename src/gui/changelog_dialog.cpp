#include "gui/changelog_dialog.h"

#include <QTextEdit>
#include <QVBoxLayout>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "config/settings.h"

namespace tonvela::gui {
namespace {

// --- Reading ------------------------------------------------------------------
//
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
    using std::runtime_error::runtime_error;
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
            throw TooDeep("collections nested deeper than " + std::to_string(CHANGELOG_MAX_NESTING) +
                          " levels at line " + std::to_string(mark.line + 1) + ", column " +
                          std::to_string(mark.column + 1));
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

ChangelogRead problem(ChangelogRead::Problem kind, const std::filesystem::path& path, const std::string& what) {
    ChangelogRead result;
    result.problem = kind;
    result.detail = path.string() + ": " + what;
    return result;
}

// --- Rendering ----------------------------------------------------------------

struct TypeLabel {
    const char* type;  // lower case, as looked up
    const char* label;
};
constexpr std::array<TypeLabel, 4> TYPE_LABELS{{
    {"nuevo", "Nuevo"},
    {"mejora", "Mejora"},
    {"mejorado", "Mejora"},
    {"corregido", "Corrección"},
}};

QString type_label(const std::optional<std::string>& type) {
    if (type) {
        const QString lowered = QString::fromStdString(*type).toLower();
        for (const TypeLabel& known : TYPE_LABELS) {
            if (lowered == QLatin1String(known.type)) return QString::fromUtf8(known.label);
        }
    }
    return QStringLiteral("Cambio");
}

}  // namespace

ChangelogRead read_changelog(const std::filesystem::path& path) {
    using Problem = ChangelogRead::Problem;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return problem(Problem::missing, path, "no such file");
    // A FIFO or device at the path could block or never end: only plain files are read.
    if (error || status.type() != std::filesystem::file_type::regular) {
        return problem(Problem::unreadable, path, "not a regular file");
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return problem(Problem::unreadable, path, error.message());
    if (size > CHANGELOG_MAX_BYTES) {
        return problem(Problem::too_large, path, std::to_string(size) + " bytes, more than the 1 MiB accepted");
    }

    std::ifstream file(path, std::ios::binary);
    if (!file) return problem(Problem::unreadable, path, "cannot be opened");
    // Read one byte past the cap: the file may have grown since it was measured.
    std::string content(static_cast<std::size_t>(CHANGELOG_MAX_BYTES) + 1, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (file.bad()) return problem(Problem::unreadable, path, "read error");
    content.resize(static_cast<std::size_t>(file.gcount()));
    if (content.size() > CHANGELOG_MAX_BYTES) return problem(Problem::too_large, path, "grew past 1 MiB while read");

    PlainDataBuilder builder;
    try {
        std::istringstream stream(content);
        YAML::Parser parser(stream);
        if (!parser.HandleNextDocument(builder)) return problem(Problem::empty, path, "no document");
        PlainDataBuilder after;
        if (parser.HandleNextDocument(after)) return problem(Problem::malformed, path, "more than one document");
    } catch (const TooDeep& deep) {
        return problem(Problem::too_deep, path, deep.what());
    } catch (const TooExpanded& expanded) {
        return problem(Problem::too_expanded, path, expanded.what());
    } catch (const YAML::Exception& yaml) {
        return problem(Problem::malformed, path, yaml.what());
    } catch (const std::exception& other) {
        // yaml-cpp may let a standard exception through (bad_alloc, a bad
        // conversion inside the scanner); the file is unusable all the same.
        return problem(Problem::malformed, path, other.what());
    }

    const std::vector<PlainNode>& nodes = builder.nodes;
    if (!builder.root || nodes[*builder.root].kind == NodeKind::null) {
        return problem(Problem::empty, path, "null document");
    }
    const PlainNode& top = nodes[*builder.root];
    if (top.kind != NodeKind::sequence) return problem(Problem::not_a_sequence, path, "the top level is not a list");

    ChangelogRead result;
    for (const std::size_t item : top.children) {
        if (nodes[item].kind == NodeKind::mapping) result.entries.push_back(version_from(nodes, nodes[item]));
    }
    return result;
}

std::vector<VersionEntry> load_changelog(const std::filesystem::path& path) { return read_changelog(path).entries; }

std::vector<VersionEntry> load_changelog() { return load_changelog(settings::CHANGELOG_PATH); }

std::string current_version(const std::filesystem::path& path) {
    const std::vector<VersionEntry> entries = load_changelog(path);
    if (entries.empty() || !entries.front().version) return "?";
    return *entries.front().version;
}

std::string current_version() { return current_version(settings::CHANGELOG_PATH); }

QString _render_html(const std::vector<VersionEntry>& entries) {
    if (entries.empty()) return QStringLiteral("<p>No se encontró changelog.yaml.</p>");
    QString html;
    for (const VersionEntry& entry : entries) {
        html += QStringLiteral("<h3>Versión ") + QString::fromStdString(entry.version.value_or("?")) +
                QStringLiteral(" — ") + QString::fromStdString(entry.date.value_or("")) + QStringLiteral("</h3><ul>");
        for (const ChangeEntry& change : entry.changes) {
            html += QStringLiteral("<li><b>") + type_label(change.type) + QStringLiteral(":</b> ") +
                    QString::fromStdString(change.text.value_or("")) + QStringLiteral("</li>");
        }
        html += QStringLiteral("</ul>");
    }
    return html;
}

ChangelogDialog::ChangelogDialog(QWidget* parent) : ChangelogDialog(settings::CHANGELOG_PATH, parent) {}

ChangelogDialog::ChangelogDialog(const std::filesystem::path& changelog, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Historial de versiones"));
    resize(520, 480);
    auto* view = new QTextEdit(this);
    view->setReadOnly(true);
    view->setHtml(_render_html(load_changelog(changelog)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
}

}  // namespace tonvela::gui
