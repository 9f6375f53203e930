/*
 * Simulates a set of macOS command line tools on one JSON state, without starting a process. run()
 * records each call, looks for an injected failure and passes the arguments to the handler of that
 * tool, which answers with exit code, output and error text. Handlers that change something write
 * back into the same state, so later calls see the effect, unless their mutate flag is false.
 * osascript() takes a longer path: evaluateScript() builds a shell command, splitShell() cuts it
 * into words and runAsRoot() runs each resulting command. State entries are mostly read through
 * small helpers that replace missing or mistyped values with defaults.
 */
#include "MacToolsModel.h"

#include <QRegularExpression>
#include <QStringView>

#include <utility>

using namespace Qt::StringLiterals;

namespace
{
    // Each word serves twice: as a key in a service's "proxies" object and as the stem of
    // networksetup options such as -getwebproxy and -setwebproxystate. scutil() repeats the words
    // in its own table, so the two must agree.
    const QStringList proxyWords { u"webproxy"_s, u"securewebproxy"_s, u"socksfirewallproxy"_s };

    ToolRun ok(QString out = {})
    {
        return ToolRun { 0, std::move(out), {} };
    }

    // The error text comes before the output, the reverse of the order in ToolRun, so that a call
    // with only an error can leave the output out.
    ToolRun fail(int code, QString err, QString out = {})
    {
        return ToolRun { code, std::move(out), std::move(err) };
    }

    // Never throws on odd state: a missing key, a value of another type or a j that is not an
    // object gives the fallback. An empty string that is present is returned as it is.
    QString text(const Json &j, const char *key, const QString &fallback = {})
    {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return fallback;
        return it->get<QString>();
    }

    bool flag(const Json &j, const char *key, bool fallback = false)
    {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_boolean())
            return fallback;
        return it->get<bool>();
    }

    // Only JSON integers count, so both "80" as a string and 80.5 give the fallback.
    int number(const Json &j, const char *key, int fallback = 0)
    {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer())
            return fallback;
        return it->get<int>();
    }

    // Elements that are not strings are skipped, so the result can be shorter than the array.
    QStringList texts(const Json &j, const char *key)
    {
        QStringList out;
        const auto it = j.find(key);
        if (it == j.end() || !it->is_array())
            return out;
        for (const Json &item : *it)
            if (item.is_string())
                out.append(item.get<QString>());
        return out;
    }

    // Returns a reference into j that callers write through. The fallback also sets the expected
    // type: an existing value of another type is overwritten by it, while one of the same type is
    // kept, whatever it contains.
    Json &member(Json &j, const char *key, Json fallback)
    {
        if (!j.contains(key) || j[key].type() != fallback.type())
            j[key] = std::move(fallback);
        return j[key];
    }

    // Builds the ten-character form that stat prints for a regular file, from the last three octal
    // digits: 640 becomes -rw-r-----.
    QString modeFromOctal(const QString &octal)
    {
        static const QString letters = u"rwx"_s;
        QString mode = u"-"_s;
        for (const QChar digit : octal.right(3)) {
            const int value = digit.digitValue();
            // 4 >> bit tests 4, 2 and 1 in turn, matching r, w and x; digit 5 therefore gives r-x.
            for (int bit = 0; bit < 3; ++bit)
                mode += (value & (4 >> bit)) ? letters.at(bit) : u'-';
        }
        return mode;
    }

    // Splits a shell command line into words and "&&" operators the way a
    // POSIX shell does, for the few forms the client may produce. Anything
    // that would make the shell expand, redirect or chain differently is
    // reported, so a test sees when outside text could change the command.
    struct ShellSplit
    {
        // One entry per command, program first: the line a && b c gives {a} and {b, c}.
        QList<QStringList> commands;
        // Empty on success. When it is set, commands may hold only part of the line and must not
        // be run.
        QString problem;
    };

    // Scans once from left to right and stops at the first construct it does not accept. For
    // example, chown root:wheel '/a b' && chmod 755 '/a b' gives two commands of three words each,
    // with /a b as one word.
    ShellSplit splitShell(const QString &line)
    {
        ShellSplit result;
        QStringList words;
        QString word;
        // Tracked apart from the text, because a quoted empty string is a real, empty argument
        // that would be lost if only word were checked.
        bool inWord = false;
        // Closes the current word, if one was begun; repeated blanks therefore add no empty words.
        const auto endWord = [&] {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        };
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == u' ' || c == u'\t') {
                endWord();
            } else if (c == u'\'') {
                // Nothing is special inside single quotes, so the text up to the next quote is
                // taken whole. The word stays open afterwards, which is how 'it'\''s' joins into
                // the one word it's.
                const qsizetype end = line.indexOf(u'\'', i + 1);
                if (end < 0) {
                    result.problem = u"unterminated quoted string"_s;
                    return result;
                }
                word += line.mid(i + 1, end - i - 1);
                inWord = true;
                i = end;
            } else if (c == u'"') {
                inWord = true;
                for (++i; i < line.size() && line.at(i) != u'"'; ++i) {
                    const QChar d = line.at(i);
                    // The shell still expands these two characters inside double quotes, so they
                    // are reported unless a backslash precedes them.
                    if (d == u'$' || d == u'`') {
                        result.problem = u"expansion inside double quotes"_s;
                        return result;
                    }
                    // Inside double quotes a backslash escapes only these characters. \$ adds a
                    // plain $, whereas \d keeps both the backslash and the d.
                    if (d == u'\\' && i + 1 < line.size() && QStringView(u"$`\"\\\n").contains(line.at(i + 1)))
                        ++i;
                    word += line.at(i);
                }
                // The inner loop ran off the end without meeting the closing quote.
                if (i >= line.size()) {
                    result.problem = u"unterminated quoted string"_s;
                    return result;
                }
            } else if (c == u'\\') {
                if (i + 1 < line.size()) {
                    // The escaped character is consumed here, so \; or \& becomes ordinary text
                    // and never reaches the operator checks below.
                    word += line.at(++i);
                    inWord = true;
                }
            } else if (c == u'&' && i + 1 < line.size() && line.at(i + 1) == u'&') {
                // The operator needs no blanks around it: a&&b ends the word, then the command,
                // and the extra step skips the second ampersand.
                endWord();
                result.commands.append(words);
                words.clear();
                ++i;
            } else if (QStringView(u";|&<>$`()\n").contains(c)) {
                // A lone ampersand also arrives here, because the branch above takes only the
                // doubled one.
                result.problem = u"unexpected shell syntax near "_s + c;
                return result;
            } else {
                word += c;
                inWord = true;
            }
        }
        // The last word and command have no separator behind them, so they are stored here. A line
        // such as a && thus leaves an empty command at the end, which the loop below reports;
        // runAsRoot() relies on this when it reads the first word.
        endWord();
        result.commands.append(words);
        for (const QStringList &command : std::as_const(result.commands))
            if (command.isEmpty())
                result.problem = u"empty command"_s;
        return result;
    }

    // The AppleScript the administrator prompt may be given: a run handler
    // that quotes its arguments, and one "do shell script" made of string
    // literals and those variables.
    struct AppleScript
    {
        // The text handed to the shell, with the variables already replaced by their quoted
        // values.
        QString shellCommand;
        QString problem;
    };

    // Goes through the script line by line: set lines fill the variable table, and the do shell
    // script line joins literals and variables into the command. With argv holding /a b and p set
    // from item 1, the expression "chown root:wheel " & p gives chown root:wheel '/a b'.
    AppleScript evaluateScript(const QStringList &lines, const QStringList &argv)
    {
        // Both patterns cover the whole line. A variable can thus only be set through quoted form;
        // an assignment without it matches neither pattern and ends in an error.
        static const QRegularExpression setQuoted(u"^set (\\w+) to quoted form of item (\\d+) of argv$"_s);
        static const QRegularExpression doShell(u"^do shell script (.+) with administrator privileges$"_s);
        AppleScript result;
        QHash<QString, QString> variables;
        bool sawShell = false;
        for (const QString &raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line == u"on run argv"_s || line == u"end run"_s)
                continue;
            if (const auto m = setQuoted.match(line); m.hasMatch()) {
                const int index = m.captured(2).toInt();
                // AppleScript counts items from 1, while argv is indexed from 0.
                if (index < 1 || index > argv.size()) {
                    result.problem = u"Can't get item "_s + m.captured(2) + u" of argv."_s;
                    return result;
                }
                variables.insert(m.captured(1), MacToolsModel::quotedForm(argv.at(index - 1)));
                continue;
            }
            const auto m = doShell.match(line);
            // Rejects every line that is neither known form, and also a second do shell script, so
            // one script yields one command line.
            if (!m.hasMatch() || sawShell) {
                result.problem = u"A unknown token can't go here."_s;
                return result;
            }
            sawShell = true;
            const QString expression = m.captured(1);
            // Alternates between a term and the & that joins it to the next, so two terms side by
            // side are an error.
            bool expectTerm = true;
            for (qsizetype i = 0; i < expression.size(); ++i) {
                const QChar c = expression.at(i);
                if (c == u' ')
                    continue;
                if (!expectTerm) {
                    if (c != u'&') {
                        result.problem = u"Expected end of line but found unknown token."_s;
                        return result;
                    }
                    expectTerm = true;
                    continue;
                }
                if (c == u'"') {
                    QString literal;
                    for (++i; i < expression.size() && expression.at(i) != u'"'; ++i) {
                        if (expression.at(i) == u'\\' && i + 1 < expression.size())
                            ++i;
                        literal += expression.at(i);
                    }
                    if (i >= expression.size()) {
                        result.problem = u"Expected \"\"\" but found end of script."_s;
                        return result;
                    }
                    result.shellCommand += literal;
                } else {
                    // Reads a variable name. A character that cannot belong to one leaves the name
                    // empty, which ends in the same error as an unknown variable.
                    qsizetype end = i;
                    while (end < expression.size()
                        && (expression.at(end).isLetterOrNumber() || expression.at(end) == u'_'))
                        ++end;
                    const QString name = expression.mid(i, end - i);
                    if (name.isEmpty() || !variables.contains(name)) {
                        result.problem = u"The variable "_s + name + u" is not defined."_s;
                        return result;
                    }
                    result.shellCommand += variables.value(name);
                    // Steps back to the last character of the name, since the loop's own increment
                    // moves past it.
                    i = end - 1;
                }
                expectTerm = false;
            }
        }
        if (!sawShell)
            result.problem = u"No shell script to run."_s;
        return result;
    }
}

// A state that is not an object is replaced by an empty one, because the other methods look up and
// add keys on it.
MacToolsModel::MacToolsModel(Json state)
    : m_state(state.is_object() ? std::move(state) : Json::object())
{
}

QString MacToolsModel::markerFileName()
{
    return u".melvora-macos-tools-standin"_s;
}

// These names are the ones run() handles, and which() consults the same list, so a new tool has to
// be added in both places.
QStringList MacToolsModel::toolNames()
{
    return { u"networksetup"_s, u"scutil"_s, u"route"_s, u"ifconfig"_s, u"ps"_s, u"stat"_s, u"codesign"_s,
        u"osascript"_s, u"open"_s, u"chmod"_s, u"chown"_s, u"which"_s };
}

// Builds a service entry in the shape networksetup() and scutil() read: the hardware port repeats
// the name, the lists are empty and each proxy is off with port 0.
Json MacToolsModel::service(const QString &name, const QString &device, bool enabled)
{
    Json proxies = Json::object();
    for (const QString &word : proxyWords)
        proxies[word.toStdString()] = endpoint({}, 0, false);
    return Json { { "name", name }, { "enabled", enabled }, { "device", device }, { "hardwarePort", name },
        { "bypass", Json::array() }, { "dns", Json::array() }, { "proxies", proxies } };
}

Json MacToolsModel::endpoint(const QString &server, int port, bool enabled, bool authenticated)
{
    return Json { { "enabled", enabled }, { "server", server }, { "port", port }, { "authenticated", authenticated } };
}

// Wraps the text in single quotes and writes each inner quote as '\'', so it's becomes 'it'\''s'.
// splitShell() turns this back into the original text as a single word.
QString MacToolsModel::quotedForm(const QString &text)
{
    QString quoted = text;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

// Handles one tool call from start to finish. An injected failure may end it early or, as a
// mismatch, let it run on with mutate set to false.
ToolRun MacToolsModel::run(const QString &tool, const QStringList &arguments)
{
    // Stored as one array, tool name first, before anything can fail, so calls that hang, do not
    // start or name an unknown tool are recorded as well.
    Json call = Json::array({ tool });
    for (const QString &argument : arguments)
        call.push_back(argument);
    member(m_state, "calls", Json::array()).push_back(std::move(call));

    bool mutate = true;
    if (const Json *failure = injectedFailure(tool, arguments)) {
        // A rule without a mode behaves as exit, with code 1 unless it gives another.
        const QString mode = text(*failure, "mode", u"exit"_s);
        if (mode == u"noStart"_s)
            return ToolRun { -1, {}, tool + u": No such file or directory"_s, ToolRun::Special::noStart };
        if (mode == u"hang"_s)
            return ToolRun { -1, {}, {}, ToolRun::Special::hang };
        // Any mode not matched up to here is treated like mismatch.
        if (mode == u"exit"_s)
            return fail(number(*failure, "exitCode", 1), text(*failure, "stderr"), text(*failure, "stdout"));
        // "mismatch": the tool reports success but the change does not take.
        mutate = false;
    }

    // The tools that only read the state.
    using Reader = ToolRun (MacToolsModel::*)(const QStringList &) const;
    // The table accepts only const methods, so a reader cannot change the state. They get no
    // mutate flag either: a mismatch rule leaves their answers as they are.
    static constexpr std::pair<QStringView, Reader> readers[] { { u"route", &MacToolsModel::route },
        { u"ifconfig", &MacToolsModel::ifconfig }, { u"ps", &MacToolsModel::ps }, { u"scutil", &MacToolsModel::scutil },
        { u"stat", &MacToolsModel::stat }, { u"codesign", &MacToolsModel::codesign },
        { u"which", &MacToolsModel::which } };
    for (const auto &[name, read] : readers) {
        if (tool == name)
            return (this->*read)(arguments);
    }

    if (tool == u"networksetup"_s)
        return networksetup(arguments, mutate);
    if (tool == u"osascript"_s)
        return osascript(arguments, mutate);
    if (tool == u"chmod"_s)
        return chmod(arguments, mutate);
    // Called directly, chown never has root rights; only runAsRoot() passes true.
    if (tool == u"chown"_s)
        return chown(arguments, mutate, false);
    if (tool == u"open"_s)
        return arguments.isEmpty()
            ? fail(1, u"Usage: open [-e] [-t] [-f] [-W] [-R] [-n] [-g] [-h] [-s <partial SDK name>]"_s)
            : ok();
    // An unknown tool looks just like one that an injected noStart rule keeps from starting.
    return ToolRun { -1, {}, tool + u": No such file or directory"_s, ToolRun::Special::noStart };
}

// Returns the first rule that fits the tool and the leading arguments, or null. The order of the
// rules matters, so a specific one must stand before a general one. Finding a rule may also use up
// one of its counted uses.
const Json *MacToolsModel::injectedFailure(const QString &tool, const QStringList &arguments)
{
    auto it = m_state.find("failures");
    if (it == m_state.end() || !it->is_array())
        return nullptr;
    for (std::size_t i = 0; i < it->size(); ++i) {
        Json &rule = (*it)[i];
        if (text(rule, "tool") != tool)
            continue;
        // A rule without args has an empty prefix and fits every call of its tool;
        // ["-setdnsservers"] fits that command for any service.
        const QStringList prefix = texts(rule, "args");
        if (prefix.size() > arguments.size() || arguments.mid(0, prefix.size()) != prefix)
            continue;
        // Limits how often a rule applies: with times 2 it fires for two matching calls, then
        // stands at 0 and is passed over, so a later rule can match. Without the key it fires
        // every time.
        if (rule.contains("times")) {
            const int times = number(rule, "times", 0);
            if (times <= 0)
                continue;
            rule["times"] = times - 1;
        }
        return &rule;
    }
    return nullptr;
}

// Gives a pointer into the state through which networksetup() makes its changes. A missing
// services list is created on the way.
Json *MacToolsModel::findService(const QString &name)
{
    auto &services = member(m_state, "services", Json::array());
    for (Json &service : services)
        if (text(service, "name") == name)
            return &service;
    return nullptr;
}

// Same search for the read-only handlers; it adds nothing to the state when the list is missing.
const Json *MacToolsModel::findService(const QString &name) const
{
    const auto it = m_state.find("services");
    if (it == m_state.end() || !it->is_array())
        return nullptr;
    for (const Json &service : *it)
        if (text(service, "name") == name)
            return &service;
    return nullptr;
}

// Prefers the enabled service on the default interface and falls back to the first enabled one in
// list order. The result is null when no service is enabled.
const Json *MacToolsModel::primaryService() const
{
    const auto it = m_state.find("services");
    if (it == m_state.end() || !it->is_array())
        return nullptr;
    const QString device = text(m_state, "defaultInterface");
    for (const Json &service : *it)
        if (flag(service, "enabled", true) && text(service, "device") == device)
            return &service;
    for (const Json &service : *it)
        if (flag(service, "enabled", true))
            return &service;
    return nullptr;
}

// A route stored for exactly this target wins over the default interface; the word default skips
// that lookup. An empty result means there is no route, which route() reports as an error.
QString MacToolsModel::routeInterface(const QString &target) const
{
    if (target != u"default"_s) {
        const auto routes = m_state.find("routes");
        if (routes != m_state.end() && routes->is_object() && routes->contains(target.toStdString()))
            return (*routes)[target.toStdString()].get<QString>();
    }
    return text(m_state, "defaultInterface");
}

// The two listing commands need no further argument and are answered first. Every other command
// names its service in the second argument, so the service is looked up once before the proxy,
// bypass and DNS commands are tried.
ToolRun MacToolsModel::networksetup(const QStringList &args, bool mutate)
{
    if (args.isEmpty())
        return fail(1, u"Usage: networksetup -help"_s);
    const QString command = args.first();
    const auto &services = member(m_state, "services", Json::array());

    if (command == u"-listallnetworkservices"_s) {
        QString out = u"An asterisk (*) denotes that a network service is disabled.\n"_s;
        for (const Json &service : services)
            out += (flag(service, "enabled", true) ? QString() : u"*"_s) + text(service, "name") + u'\n';
        return ok(out);
    }
    if (command == u"-listnetworkserviceorder"_s) {
        QString out = u"An asterisk (*) denotes that a network service is disabled.\n"_s;
        // Counts enabled services only: for enabled, disabled, enabled the output shows (1), (*)
        // and (2).
        int order = 0;
        for (const Json &service : services) {
            const bool enabled = flag(service, "enabled", true);
            const QString number = enabled ? QString::number(++order) : u"*"_s;
            out += u'(' + number + u") "_s + text(service, "name") + u"\n(Hardware Port: "_s
                + text(service, "hardwarePort", text(service, "name")) + u", Device: "_s + text(service, "device")
                + u")\n\n"_s;
        }
        return ok(out);
    }

    if (args.size() < 2)
        return fail(1, u"** Error: The parameters were not valid."_s);
    Json *service = findService(args.at(1));
    if (!service) {
        // The message goes to standard output with code 4, unlike the other argument errors here,
        // which use standard error and code 1.
        return fail(
            4, {}, args.at(1) + u" is not a recognized network service.\n** Error: The parameters were not valid.\n"_s);
    }
    const QString name = args.at(1);

    for (const QString &word : proxyWords) {
        // Creates a missing proxy entry as switched off with port 0, so a query on a sparse state
        // still gets a complete answer.
        Json &endpoint = member(member(*service, "proxies", Json::object()), word.toUtf8().constData(),
            MacToolsModel::endpoint({}, 0, false));
        if (command == u"-get"_s + word) {
            return ok(u"Enabled: "_s + (flag(endpoint, "enabled") ? u"Yes"_s : u"No"_s) + u"\nServer: "_s
                + text(endpoint, "server") + u"\nPort: "_s + QString::number(number(endpoint, "port"))
                + u"\nAuthenticated Proxy Enabled: "_s + (flag(endpoint, "authenticated") ? u"1"_s : u"0"_s) + u'\n');
        }
        // The whole option is compared, so -setwebproxystate is not mistaken for -setwebproxy and
        // gets its own branch below.
        if (command == u"-set"_s + word) {
            if (args.size() < 4)
                return fail(1, u"** Error: The parameters were not valid."_s);
            bool portOk = false;
            const int port = args.at(3).toInt(&portOk);
            // toInt() clears portOk for text that is not a number. Both 0 and 65535 are accepted.
            if (!portOk || port < 0 || port > 65535)
                return fail(1, u"** Error: The parameters were not valid."_s);
            // The arguments were checked first, so under a mismatch bad input still fails, while
            // valid input reports success and changes nothing.
            if (mutate) {
                endpoint["server"] = args.at(2);
                endpoint["port"] = port;
                // Setting a server also switches the proxy on. The state command, in contrast,
                // touches only this flag and keeps server and port.
                endpoint["enabled"] = true;
                // Only a fifth argument of on enables authentication; leaving it out switches it
                // off again.
                endpoint["authenticated"] = args.size() > 4 && args.at(4) == u"on"_s;
            }
            return ok();
        }
        if (command == u"-set"_s + word + u"state"_s) {
            if (args.size() < 3 || (args.at(2) != u"on"_s && args.at(2) != u"off"_s))
                return fail(1, u"** Error: The parameters were not valid."_s);
            if (mutate)
                endpoint["enabled"] = args.at(2) == u"on"_s;
            return ok();
        }
    }

    // An empty list is answered with a sentence that names the service, otherwise one value is
    // printed per line. A caller must therefore tell the sentence from a value.
    const auto listGet = [&](const char *key, const QString &none) {
        const QStringList values = texts(*service, key);
        return ok(values.isEmpty() ? QString(none + name + u".\n"_s) : QString(values.join(u'\n') + u'\n'));
    };
    const auto listSet = [&](const char *key) {
        QStringList values = args.mid(2);
        // The single word Empty stands for clearing the list; next to other values it is stored
        // like any of them.
        if (values == QStringList { u"Empty"_s })
            values.clear();
        if (mutate)
            (*service)[key] = values;
        return ok();
    };
    if (command == u"-getproxybypassdomains"_s)
        return listGet("bypass", u"There aren't any bypass domains set on "_s);
    if (command == u"-setproxybypassdomains"_s)
        return listSet("bypass");
    if (command == u"-getdnsservers"_s)
        return listGet("dns", u"There aren't any DNS Servers set on "_s);
    if (command == u"-setdnsservers"_s) {
        static const QRegularExpression address(u"^[0-9a-fA-F:.]+$"_s);
        for (const QString &value : args.mid(2))
            if (value != u"Empty"_s && !address.match(value).hasMatch())
                return fail(1, value + u" is not a valid IP address.\n** Error: The parameters were not valid."_s);
        return listSet("dns");
    }
    return fail(1, command + u" is not a valid command."_s);
}

ToolRun MacToolsModel::route(const QStringList &args) const
{
    // Only the form route -n get target is modelled; anything else gets the usage text and code
    // 64.
    if (args.size() != 3 || args.at(0) != u"-n"_s || args.at(1) != u"get"_s)
        return fail(64, u"usage: route [-dnqtv] command [[modifiers] args]"_s);
    const QString target = args.at(2);
    const QString interface = routeInterface(target);
    if (interface.isEmpty())
        return fail(1, u"route: writing to routing socket: not in table"_s);
    const QString destination = target == u"default"_s ? u"default"_s : target;
    QString gateway = u"192.168.1.1"_s;
    const auto interfaces = m_state.find("interfaces");
    if (interfaces != m_state.end() && interfaces->is_object() && interfaces->contains(interface.toStdString())) {
        const QStringList inet = texts((*interfaces)[interface.toStdString()], "inet");
        if (interface.startsWith(u"utun"_s) && !inet.isEmpty())
            gateway = inet.first();
    }
    return ok(u"   route to: "_s + destination + u"\ndestination: "_s + destination + u"\n       mask: default\n    gateway: "_s
        + gateway + u"\n  interface: "_s + interface
        + u"\n      flags: <UP,GATEWAY,DONE,STATIC,PRCLONING>\n"
          u" recvpipe  sendpipe  ssthresh  rtt,msec    rttvar  hopcount      mtu     expire\n"
          u"       0         0         0         0         0         0      1500         0 \n"_s);
}

ToolRun MacToolsModel::ifconfig(const QStringList &args) const
{
    if (args.size() != 1)
        return fail(1, u"usage: ifconfig [-L] [-d] [-m] [-r] [-u] [-v] [-C] interface"_s);
    const QString name = args.first();
    const auto interfaces = m_state.find("interfaces");
    // Only interfaces listed in the state exist, even if a route or the default interface names
    // another.
    if (interfaces == m_state.end() || !interfaces->is_object() || !interfaces->contains(name.toStdString()))
        return fail(1, u"ifconfig: interface "_s + name + u" does not exist"_s);
    const Json &interface = (*interfaces)[name.toStdString()];
    // The name prefix alone decides the output form: a tunnel gets point-to-point flags and
    // addresses, an MTU of 9000 and no ether line.
    const bool tunnel = name.startsWith(u"utun"_s);
    const bool up = flag(interface, "up", true);
    QString flags;
    if (tunnel)
        flags = up ? u"8051<UP,POINTOPOINT,RUNNING,MULTICAST>"_s : u"8050<POINTOPOINT,RUNNING,MULTICAST>"_s;
    else
        flags = up ? u"8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST>"_s
                   : u"8822<BROADCAST,SMART,SIMPLEX,MULTICAST>"_s;
    QString out = name + u": flags="_s + flags + u" mtu "_s + (tunnel ? u"9000"_s : u"1500"_s) + u'\n';
    if (!tunnel)
        out += u"\tether 3c:22:fb:01:02:03\n"_s;
    for (const QString &address : texts(interface, "inet")) {
        if (tunnel)
            out += u"\tinet "_s + address + u" --> "_s + address + u" netmask 0xffff0000\n"_s;
        else
            out += u"\tinet "_s + address + u" netmask 0xffffff00 broadcast 192.168.1.255\n"_s;
    }
    // The status line appears only when the state holds a text for it.
    if (const QString status = text(interface, "status"); !status.isEmpty())
        out += u"\tstatus: "_s + status + u'\n';
    return ok(out);
}

ToolRun MacToolsModel::ps(const QStringList &args) const
{
    // The equals sign after comm asks ps for no header, so the output is just the process names.
    if (args != QStringList { u"-axo"_s, u"comm="_s })
        return fail(1, u"usage: ps [-AaCcEefhjlMmrSTvwXx] [-O fmt | -o fmt] [-G gid[,gid...]]"_s);
    const QStringList processes = texts(m_state, "processes");
    // With no processes the output is entirely empty, without even a line break.
    return ok(processes.isEmpty() ? QString() : processes.join(u'\n') + u'\n');
}

ToolRun MacToolsModel::scutil(const QStringList &args) const
{
    if (args == QStringList { u"--nc"_s, u"list"_s }) {
        QString out = u"Available network connection services in the current set (*=enabled):\n"_s;
        const auto vpns = m_state.find("vpnServices");
        // Counts every entry, enabled or not, so each one gets a different identifier.
        int index = 0;
        if (vpns != m_state.end() && vpns->is_array()) {
            for (const Json &vpn : *vpns) {
                const QString state = u'(' + text(vpn, "state", u"Disconnected"_s) + u')';
                // Puts the index in twice, the second time padded to two digits: index 3 gives an
                // identifier that starts with 6C1E3A0 and ends in 2D03.
                const QString id = u"6C1E"_s + QString::number(index) + u"A0-4F2B-4C2E-9D3A-0B5E7F1C2D"_s
                    + QString::number(index).rightJustified(2, u'0');
                ++index;
                out += (flag(vpn, "enabled", true) ? u"* "_s : u"  "_s) + state.leftJustified(17) + id + u' '
                    + text(vpn, "kind", u"IPSec"_s).leftJustified(19) + u'"' + text(vpn, "name") + u'"'
                    + QString(qMax(1, 32 - static_cast<int>(text(vpn, "name").size())), u' ') + u'['
                    + text(vpn, "kind", u"IPSec"_s) + u"]\n"_s;
            }
        }
        return ok(out);
    }
    if (args == QStringList { u"--proxy"_s }) {
        // A text stored under this key is returned unchanged and replaces everything derived from
        // the services below.
        if (m_state.contains("scutilProxy"))
            return ok(text(m_state, "scutilProxy"));
        // QMap keeps its keys sorted, so the lines come out in alphabetical order, whatever the
        // order of the inserts.
        QMap<QString, QString> keys { { u"FTPPassive"_s, u"1"_s }, { u"ProxyAutoConfigEnable"_s, u"0"_s } };
        QStringList exceptions;
        // The settings come from the one service that carries the traffic. Without an enabled
        // service all three kinds are shown as off, with no server and no exceptions.
        if (const Json *service = primaryService()) {
            exceptions = texts(*service, "bypass");
            const QList<std::pair<QString, QString>> kinds { { u"webproxy"_s, u"HTTP"_s },
                { u"securewebproxy"_s, u"HTTPS"_s }, { u"socksfirewallproxy"_s, u"SOCKS"_s } };
            const auto proxies = service->find("proxies");
            for (const auto &[word, prefix] : kinds) {
                // Starts from a switched-off endpoint, so a service that lacks this kind still
                // gets its Enable line with 0.
                Json endpoint = MacToolsModel::endpoint({}, 0, false);
                if (proxies != service->end() && proxies->contains(word.toStdString()))
                    endpoint = (*proxies)[word.toStdString()];
                keys.insert(prefix + u"Enable"_s, flag(endpoint, "enabled") ? u"1"_s : u"0"_s);
                // Server and port depend on the server text, not on the switch: a proxy that was
                // turned off still shows both beside an Enable value of 0.
                if (!text(endpoint, "server").isEmpty()) {
                    keys.insert(prefix + u"Proxy"_s, text(endpoint, "server"));
                    keys.insert(prefix + u"Port"_s, QString::number(number(endpoint, "port")));
                }
            }
        } else {
            keys.insert(u"HTTPEnable"_s, u"0"_s);
            keys.insert(u"HTTPSEnable"_s, u"0"_s);
            keys.insert(u"SOCKSEnable"_s, u"0"_s);
        }
        QString out = u"<dictionary> {\n"_s;
        if (!exceptions.isEmpty()) {
            out += u"  ExceptionsList : <array> {\n"_s;
            for (int i = 0; i < exceptions.size(); ++i)
                out += u"    "_s + QString::number(i) + u" : "_s + exceptions.at(i) + u'\n';
            out += u"  }\n"_s;
        }
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            out += u"  "_s + it.key() + u" : "_s + it.value() + u'\n';
        out += u"}\n"_s;
        return ok(out);
    }
    return fail(1, u"usage: scutil [-W] [-r] [--nc] [--proxy]"_s);
}

ToolRun MacToolsModel::stat(const QStringList &args) const
{
    // Accepts exactly one format, owner:group and then the mode, as in user:staff -rwxr-xr-x,
    // which is also the answer for a file entry without details.
    if (args.size() != 3 || args.at(0) != u"-f"_s || args.at(1) != u"%Su:%Sg %Sp"_s)
        return fail(1, u"usage: stat [-FLnq] [-f format | -l | -r | -s | -x] [-t timefmt] [file ...]"_s);
    const QString path = args.at(2);
    const auto files = m_state.find("files");
    if (files == m_state.end() || !files->is_object() || !files->contains(path.toStdString()))
        return fail(1, u"stat: "_s + path + u": stat: No such file or directory"_s);
    const Json &file = (*files)[path.toStdString()];
    return ok(text(file, "owner", u"user"_s) + u':' + text(file, "group", u"staff"_s) + u' '
        + text(file, "mode", u"-rwxr-xr-x"_s) + u'\n');
}

ToolRun MacToolsModel::codesign(const QStringList &args) const
{
    // Accepts one exact form of requirement and captures the team identifier between the quotes,
    // which is compared with the stored signature further down.
    static const QRegularExpression requirement(
        u"^-R=anchor apple generic and certificate leaf\\[subject\\.OU\\] = \"([A-Z0-9]+)\"$"_s);
    if (args.size() != 4 || args.at(0) != u"--verify"_s || args.at(1) != u"--strict"_s)
        return fail(1, u"Usage: codesign -v [-R=<req string>|-R <req file path>] [options] <code path> ..."_s);
    const auto m = requirement.match(args.at(2));
    if (!m.hasMatch())
        return fail(1, u"-R: invalid requirement"_s);
    const QString path = args.at(3);
    const auto files = m_state.find("files");
    // The checks run in a fixed order: file missing, no signature, a stored error text, then the
    // wrong team. A stored error therefore wins even when the team matches.
    if (files == m_state.end() || !files->is_object() || !files->contains(path.toStdString()))
        return fail(1, path + u": No such file or directory"_s);
    const auto signatures = m_state.find("signatures");
    if (signatures == m_state.end() || !signatures->is_object() || !signatures->contains(path.toStdString()))
        return fail(1, path + u": code object is not signed at all"_s);
    const Json &signature = (*signatures)[path.toStdString()];
    if (!text(signature, "stderr").isEmpty())
        return fail(1, text(signature, "stderr"));
    // Code 3 sets an unmet requirement apart from the other failures, which use 1.
    if (text(signature, "team") != m.captured(1))
        return fail(3, u"test-requirement: code failed to satisfy specified code requirement(s)"_s);
    return ok();
}

// Plays the administrator prompt in stages: evaluate the script, apply the prompt's outcome, split
// the command line, then run its commands in order. Each stage can end the call with an error text
// in the style of osascript.
ToolRun MacToolsModel::osascript(const QStringList &args, bool mutate)
{
    QStringList lines;
    qsizetype i = 0;
    // Each -e takes the argument after it as one script line; the first argument that breaks this
    // pattern and all behind it become argv.
    while (i + 1 < args.size() && args.at(i) == u"-e"_s) {
        lines.append(args.at(i + 1));
        i += 2;
    }
    if (lines.isEmpty())
        return fail(1, u"usage: osascript [-l language] [-e script] [-i] [-s {ehso}] [programfile] [argument ...]"_s);
    const QStringList argv = args.mid(i);
    // Evaluated before the prompt, so a malformed script shows its own error even when the state
    // says that the user cancels.
    const AppleScript script = evaluateScript(lines, argv);
    if (!script.problem.isEmpty())
        return fail(1, u"0:0: syntax error: "_s + script.problem + u" (-2740)"_s);

    // Without an adminPrompt entry the prompt is confirmed. Any outcome other than ok fails, by
    // default with the text of a cancelled dialog.
    const Json prompt = m_state.value("adminPrompt", Json::object());
    if (text(prompt, "outcome", u"ok"_s) != u"ok"_s)
        return fail(1, text(prompt, "stderr", u"0:180: execution error: User canceled. (-128)"_s));

    const ShellSplit split = splitShell(script.shellCommand);
    if (!split.problem.isEmpty()) {
        // Leaves a lasting mark in the state, so a test can find out afterwards that a command
        // line held syntax it should not. None of its commands has run at this point.
        m_state["shellInjection"] = true;
        return fail(1, u"0:180: execution error: sh: "_s + split.problem + u" (2)"_s);
    }
    for (const QStringList &command : split.commands) {
        // Recorded before it runs, so a failing command is listed too, while those behind it are
        // not.
        member(m_state, "rootCommands", Json::array()).push_back(command);
        const ToolRun result = runAsRoot(command, mutate);
        // Stops at the first failure, as && does; changes made by earlier commands stay. The call
        // itself exits with 1 and puts the command's code in brackets, so a codesign team mismatch
        // ends in (3).
        if (result.exitCode != 0)
            return fail(1,
                u"0:180: execution error: "_s + result.standardError + u" ("_s + QString::number(result.exitCode)
                    + u')');
    }
    return ok();
}

ToolRun MacToolsModel::runAsRoot(const QStringList &words, bool mutate)
{
    // Keeps what follows the last slash, so /usr/sbin/chown and plain chown reach the same
    // handler. The list of words is never empty, because splitShell() reports empty commands.
    const QString tool = words.first().section(u'/', -1);
    const QStringList args = words.mid(1);
    if (tool == u"codesign"_s)
        return codesign(args);
    if (tool == u"chown"_s)
        return chown(args, mutate, true);
    if (tool == u"chmod"_s)
        return chmod(args, mutate);
    // 127 is the shell's own code for a command it cannot find.
    return fail(127, u"sh: "_s + words.first() + u": command not found"_s);
}

// Gives a pointer into the state for chmod() and chown() to write through, or null when the path
// is not listed.
Json *MacToolsModel::findFile(const QString &path)
{
    Json &files = member(m_state, "files", Json::object());
    const auto it = files.find(path.toStdString());
    return it == files.end() ? nullptr : &*it;
}

ToolRun MacToolsModel::chmod(const QStringList &args, bool mutate)
{
    if (args.size() != 2)
        return fail(1, u"usage: chmod [-fhv] [-R [-H | -L | -P]] [-a | +a | =a  [i][# [ n]]] mode|entry file ..."_s);
    const QString path = args.at(1);
    Json *found = findFile(path);
    if (!found)
        return fail(1, u"chmod: "_s + path + u": No such file or directory"_s);
    Json &file = *found;
    // Models a file on a read-only volume, where even a change made as root fails.
    if (flag(file, "readOnly"))
        return fail(1, u"chmod: Unable to change file mode on "_s + path + u": Read-only file system"_s);
    QString mode = text(file, "mode", u"-rwxr-xr-x"_s);
    const QString change = args.at(0);
    // Exactly three digits are accepted, so 0755 is an invalid mode here.
    static const QRegularExpression octal(u"^[0-7]{3}$"_s);
    if (octal.match(change).hasMatch()) {
        mode = modeFromOctal(change);
    } else if (change == u"+sx"_s) {
        // Positions 3, 6 and 9 hold the execute letters of owner, group and others, so -rwxr-xr-x
        // becomes -rwsr-sr-x. This needs a stored mode of the full ten characters.
        mode[3] = u's';
        mode[6] = u's';
        mode[9] = u'x';
    } else {
        return fail(1, u"chmod: Invalid file mode: "_s + change);
    }
    // The new mode is worked out either way, so an invalid one fails even when the change is not
    // meant to take.
    if (mutate)
        file["mode"] = mode;
    return ok();
}

ToolRun MacToolsModel::chown(const QStringList &args, bool mutate, bool asRoot)
{
    // The colon is required: an owner without a group gets the usage error.
    if (args.size() != 2 || !args.at(0).contains(u':'))
        return fail(1, u"usage: chown [-fhnv] [-R [-H | -L | -P]] owner[:group] file ..."_s);
    const QString path = args.at(1);
    Json *found = findFile(path);
    if (!found)
        return fail(1, u"chown: "_s + path + u": No such file or directory"_s);
    Json &file = *found;
    // A missing file is reported before missing rights, and missing rights before a read-only
    // volume.
    if (!asRoot)
        return fail(1, u"chown: "_s + path + u": Operation not permitted"_s);
    if (flag(file, "readOnly"))
        return fail(1, u"chown: "_s + path + u": Read-only file system"_s);
    if (mutate) {
        // Splits at the first colon: root:wheel gives the owner root and the group wheel.
        file["owner"] = args.at(0).section(u':', 0, 0);
        file["group"] = args.at(0).section(u':', 1);
    }
    return ok();
}

ToolRun MacToolsModel::which(const QStringList &args) const
{
    // Like the real tool when it finds nothing, it fails with code 1 and prints no text.
    if (args.size() != 1 || !toolNames().contains(args.first()))
        return fail(1, {});
    // Every known tool is placed in /usr/bin, whatever its folder on a real system.
    return ok(u"/usr/bin/"_s + args.first() + u'\n');
}
