#pragma once
// The program's JSON document: one JSON value held in a script variable of an
// engine instance of its own, read and written by path.
//
// Paths are script source relative to the document's value: "" is the value
// itself, "storeCode" and "a.b" name members, "params[0]" an element, and a
// path starting with "[" ("[1]", "[0].name") indexes a top-level array. A
// member whose name is not an identifier is reached as ["a b"]. Paths come
// from the program's own constants, never from outside input.
//
// No operation throws; a failed step gives its empty result. A document whose
// engine instance could not be created gives the empty result everywhere.

#include <QString>

#include "script/script_host.h"

class L_JSON : public L_Main {
public:
    /// A document holding an empty object.
    L_JSON();
    /// Disposes the document's engine instance.
    ~L_JSON() override;

    /// Loads `text`, which enters the engine only as string data. True when
    /// it parsed and the new value has at least one own key ({} and [] give
    /// false; the JSON string "ab" gives true, its indices being keys).
    /// `error_text` is always overwritten: the parser's message when the text
    /// was not JSON (the document then keeps its previous value), otherwise
    /// empty text.
    bool Parse(const QString& text, QString& error_text);

    /// The whole document as compact JSON text; empty text when it cannot be
    /// written (a value nested too deeply).
    QString ToText();

    /// Stores `value` exactly, as a string, at `path`. The last member is
    /// created when missing; a missing member before it, or a document value
    /// that is not an object, leaves the document unchanged.
    void SetText(const QString& path, const QString& value);

    /// The member as text: empty when missing, null or the path is invalid;
    /// numbers as "0" within ±0.000001, otherwise as C's "%.15G" (1E+20);
    /// booleans as true/false, objects as [object Object], arrays as their
    /// elements joined with commas.
    QString GetText(const QString& path);

    /// Makes the document an empty object again.
    void Clear();

    /// The script expression of `path`: "da", "da" + path when the path starts
    /// with "[", otherwise "da." + path.
    QString PathExpression(const QString& path) const;
    /// True when the member exists and is neither undefined nor null.
    bool Exists(const QString& path);
    /// 0 missing/undefined/null, 1 boolean, 2 number, 4 object, 5 array,
    /// 6 string, -1 any other kind.
    int TypeOf(const QString& path);
    /// Number of own enumerable keys of the member; 0 when missing.
    int KeyCount(const QString& path);
    /// The member's number; 0 when missing or not a number.
    double GetNumber(const QString& path);

private:
    JsValueHandle Member(const QString& path);
    void DropException();
    /// Notes a path the document runs; see the destructor.
    void Use(const QString& path, bool assignment);

    QString variable_name_;
    L_JavaScript runtime_holder_;
    JsContextHandle context_ = nullptr;
    bool reusable_ = true;
};
