// The command interpreter: `cmd [/d] [/s] [/v:on|/v:off] /c <line>`, its command line read
// as cmd.exe reads it, so that a test sees what quoting really protects:
// - the words of the argument list joined by blanks are the command line (what Windows
//   hands cmd.exe);
// - after /c, the outer-quote rule: two quotes around an existing program's name with a
//   blank in it stay, otherwise a leading quote and the last quote go;
// - %NAME% of a set variable is expanded everywhere, quotes or not, and !NAME! too when
//   delayed expansion is on;
// - outside double quotes, ^ takes the next character literally, & && || | join commands
//   and < > >> 2> redirect; inside them everything is literal;
// - a batch file gets its arguments split at blanks , ; = outside quotes, each without its
//   surrounding quotes (%~1); a program gets the rest of the line split as the C runtime
//   splits it.
// Each command runs as a child process and the interpreter waits for it, as cmd.exe does.

#include "tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iostream>

namespace fake {
namespace {

// cmd() turns its arguments back into one line and takes it through fixed stages: readSwitches()
// finds the command, outerQuotes() peels it, expand() fills in variables, splitCommands() cuts it
// at the operators and runPipeline() starts each group joined by pipes. Each stage works on the
// text the one before it left, so a variable's value can bring in quotes and operators that then
// count as syntax. Arguments are split only in prepare(), once the file is known, because batch
// files and other programs split differently. The latest exit code decides whether && and || go
// on.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

struct Switches {
    bool delayedExpansion = false;
    bool keepNoQuotes = false;  // /s: always the leading-and-last-quote rule
    std::optional<std::string> command;
};

// Reads switches up to /c and takes the rest of the line as the command, slashes included: "/d /s
// /c echo hi" sets keepNoQuotes and gives "echo hi". A line that ends before /c, a word without a
// slash or an unknown switch gives nullopt.
std::optional<Switches> readSwitches(const std::string& line) {
    Switches switches;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i + 1 >= line.size() || line[i] != '/') return std::nullopt;
        // Only the letter after the slash is tested, so the command may follow directly: "/cecho"
        // gives "echo".
        if (std::tolower(static_cast<unsigned char>(line[i + 1])) == 'c') {
            size_t start = i + 2;
            while (start < line.size() && isBlank(line[start])) ++start;
            switches.command = line.substr(start);
            return switches;
        }
        // A switch also ends at the next slash, so "/d/c" is read as /d and then /c. The search
        // starts behind the switch's own slash, which would otherwise end it at once.
        size_t end = i + 1;
        while (end < line.size() && !isBlank(line[end]) && line[end] != '/') ++end;
        const std::string word = lower(line.substr(i, end - i));
        if (word == "/v:on") {
            switches.delayedExpansion = true;
        } else if (word == "/v:off") {
            switches.delayedExpansion = false;
        } else if (word == "/s") {
            switches.keepNoQuotes = true;
        } else if (word != "/d" && word != "/q" && word != "/e:on") {
            return std::nullopt;
        }
        i = end;
    }
}

// A name with a slash is tested as a path, any other is looked up on PATH. The error code form
// keeps a failed test from throwing.
bool namesProgram(const std::string& name) {
    std::error_code ec;
    if (name.find('/') != std::string::npos) return fs::is_regular_file(name, ec);
    return findOnPath(name).has_value();
}

// Removes the pair of quotes that wraps a whole command. For example ""a b" "c"" becomes "a b"
// "c", while a command that starts with another character, such as echo "a", comes back unchanged.
std::string outerQuotes(std::string command, bool keepNoQuotes) {
    const size_t first = command.find('"');
    if (first == std::string::npos) return command;
    const size_t second = command.find('"', first + 1);
    const bool exactlyTwo =
        second != std::string::npos && command.find('"', second + 1) == std::string::npos;
    // The exception for a single quoted program holds only with exactly two quotes, at least one
    // blank and none of the special characters between them. The /s switch turns it off.
    if (!keepNoQuotes && exactlyTwo) {
        const std::string inner = command.substr(first + 1, second - first - 1);
        if (inner.find_first_of("&<>()@^|") == std::string::npos &&
            inner.find_first_of(" \t") != std::string::npos && namesProgram(inner))
            return command;
    }
    if (command[0] != '"') return command;
    command.erase(0, 1);
    // Searched after the leading quote is gone, so a lone quote isn't counted twice. Text behind
    // the last quote stays: "a" b becomes a b.
    const size_t last = command.rfind('"');
    if (last != std::string::npos) command.erase(last, 1);
    return command;
}

// %NAME% (or !NAME!) of a variable that is set becomes its value; anything else stays.
std::string expand(const std::string& text, char mark) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // With an unset name only the mark itself is copied and the scan moves on by one
        // character, so the closing mark can open the next name. If only B is set, %A%B% becomes
        // %A followed by B's value. An empty pair such as %% stays as it is.
        if (text[i] == mark) {
            const size_t close = text.find(mark, i + 1);
            if (close != std::string::npos && close > i + 1) {
                const std::string name = text.substr(i + 1, close - i - 1);
                if (const char* value = std::getenv(name.c_str())) {
                    // The value goes straight to the output and isn't scanned again in this pass.
                    // A variable set to an empty text makes the whole reference vanish.
                    out += value;
                    i = close + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// How a command is joined to the one before it; First belongs to the command that opens the line.
enum class Link { First, Always, OnSuccess, OnFailure, Pipe };

struct Redirect {
    // The file descriptor that is replaced in the child: 0 for input, 1 for output unless a digit
    // before > names another.
    int handle = 1;
    bool input = false;
    bool append = false;
    std::string file;
};

struct Command {
    Link link = Link::First;
    std::string text;  // carets taken out, quotes kept
    std::vector<Redirect> redirects;
};

// A redirection's file name: blanks first, then a word up to a blank or an operator.
std::string redirectTarget(const std::string& line, size_t& i) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // The caller's index is moved along and ends on the first character after the name, or at the
    // end of the line. Quotes are dropped wherever they stand, so blanks and operators between
    // them belong to the name.
    std::string word;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (isBlank(c) || c == '&' || c == '|' || c == '<' || c == '>')) break;
        if (!quoted && c == '^' && i + 1 < line.size()) {
            word += line[++i];
            continue;
        }
        word += c;
    }
    return word;
}

// Walks the line once and returns at least one command, whose text may be empty. "a & b | c" gives
// "a " as First, " b " as Always and " c" as Pipe.
std::vector<Command> splitCommands(const std::string& line) {
    std::vector<Command> commands(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Fetched anew for each character, because adding a command to the vector can move its
        // elements and leave an old reference dangling.
        Command& current = commands.back();
        // Tested before the quotes, so a line break ends the command line even inside an open
        // quote.
        if (c == '\n') break;  // the line ends here
        if (c == '\r') continue;
        if (c == '"') {
            quoted = !quoted;
            current.text += c;
            continue;
        }
        if (quoted) {
            current.text += c;
            continue;
        }
        if (c == '^') {
            // The character is copied without being examined, so ^& is plain text and ^" doesn't
            // open a quoted stretch here. A caret at the very end is dropped.
            if (i + 1 < line.size()) current.text += line[++i];
            continue;
        }
        if (c == '&' || c == '|') {
            const bool doubled = i + 1 < line.size() && line[i + 1] == c;
            if (doubled) ++i;
            const Link link = c == '&' ? (doubled ? Link::OnSuccess : Link::Always)
                                       : (doubled ? Link::OnFailure : Link::Pipe);
            commands.push_back(Command{link, {}, {}});
            continue;
        }
        if (c == '<' || c == '>') {
            Redirect redirect;
            redirect.input = c == '<';
            redirect.handle = redirect.input ? 0 : 1;
            std::string& text = current.text;
            // A digit names the handle only when it stands alone right before the sign. "x 2>f"
            // redirects handle 2 and loses the digit, while "file2>f" keeps its name and redirects
            // handle 1.
            const bool handleDigit = !redirect.input && !text.empty() &&
                                     std::isdigit(static_cast<unsigned char>(text.back())) &&
                                     (text.size() == 1 || isBlank(text[text.size() - 2]));
            if (handleDigit) {
                redirect.handle = text.back() - '0';
                text.pop_back();
            }
            if (!redirect.input && i + 1 < line.size() && line[i + 1] == '>') {
                redirect.append = true;
                ++i;
            }
            ++i;
            redirect.file = redirectTarget(line, i);
            // redirectTarget() stops on the character after the name; stepping back lets the
            // loop's own increment land on it, so the & in ">a&b" is still seen as an operator.
            --i;
            current.redirects.push_back(redirect);
            continue;
        }
        current.text += c;
    }
    return commands;
}

// A batch file's %~1 %~2 …: split at blanks , ; = outside quotes, surrounding quotes gone.
Args batchArguments(const std::string& rest) {
    Args args;
    std::string token;
    bool quoted = false;
    bool any = false;
    // Ends the current token, if there is one. The test comes before the quotes are removed, so ""
    // yields an empty argument, while several separators in a row yield nothing. For example "a
    // b",c=d gives a b, c and d.
    const auto flush = [&] {
        if (!any) return;
        if (token.size() >= 1 && token.front() == '"') token.erase(0, 1);
        if (!token.empty() && token.back() == '"') token.pop_back();
        args.push_back(token);
        token.clear();
        any = false;
    };
    for (const char c : rest) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (isBlank(c) || c == ',' || c == ';' || c == '=')) {
            flush();
            continue;
        }
        token += c;
        any = true;
    }
    flush();
    return args;
}

// The C runtime's split of a program's command line.
Args runtimeArguments(const std::string& rest) {
    Args args;
    std::string token;
    bool quoted = false;
    // Set by quotes as well as by ordinary characters, so "" still becomes an empty argument.
    bool any = false;
    for (size_t i = 0; i < rest.size();) {
        const char c = rest[i];
        if (!quoted && isBlank(c)) {
            if (any) args.push_back(token);
            token.clear();
            any = false;
            ++i;
            continue;
        }
        any = true;
        // Backslashes are special only before a quote: each pair gives one backslash, and an odd
        // one left over makes the quote literal. Two before a quote give one backslash and a quote
        // that opens or closes; one gives just a literal quote. Elsewhere they are all kept.
        if (c == '\\') {
            size_t count = 0;
            while (i < rest.size() && rest[i] == '\\') ++count, ++i;
            if (i < rest.size() && rest[i] == '"') {
                token.append(count / 2, '\\');
                if (count % 2 == 1) {
                    token += '"';
                    ++i;
                }
            } else {
                token.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes a doubled quote stands for one literal quote and the quoted stretch
            // goes on: "a""b" gives a"b.
            if (quoted && i + 1 < rest.size() && rest[i + 1] == '"') {
                token += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        token += c;
        ++i;
    }
    if (any) args.push_back(token);
    return args;
}

struct Prepared {
    std::string program;  // as the line names it
    fs::path resolved;
    Args args;
};

// The program word (up to a blank outside quotes, quotes taken out) and its arguments.
std::optional<Prepared> prepare(const std::string& text) {
    // After the word is read, this index marks where the arguments begin. Leading @ signs are
    // skipped along with the blanks.
    size_t i = 0;
    while (i < text.size() && (isBlank(text[i]) || text[i] == '@')) ++i;
    std::string program;
    bool quoted = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && isBlank(text[i])) break;
        program += text[i];
    }
    // An empty command isn't an error: runPipeline() gives it exit code 0 and prints nothing.
    if (program.empty()) return std::nullopt;
    Prepared prepared{program, fs::path(program), {}};
    if (program.find('/') == std::string::npos) {
        const std::optional<fs::path> found = findOnPath(program);
        // Returned without arguments but with its name, which runPipeline() needs for its message.
        if (!found) return prepared;
        prepared.resolved = *found;
    }
    const std::string rest = text.substr(i);
    // The way of splitting follows the file that was found, not the word that was typed.
    const std::string name = lower(prepared.resolved.filename().string());
    const bool batch = name.ends_with(".bat") || name.ends_with(".cmd");
    prepared.args = batch ? batchArguments(rest) : runtimeArguments(rest);
    return prepared;
}

// Creates an output file that doesn't exist, and empties an existing one unless appending. The
// caller gets a negative value on failure.
int openRedirect(const Redirect& redirect) {
    const int flags = redirect.input    ? O_RDONLY
                      : redirect.append ? O_WRONLY | O_CREAT | O_APPEND
                                        : O_WRONLY | O_CREAT | O_TRUNC;
    return ::open(redirect.file.c_str(), flags, 0644);
}

// Runs commands joined by pipes side by side; the exit code of the last one.
int runPipeline(const std::vector<Command>& pipeline) {
    std::vector<pid_t> children;
    // The read end of the pipe from the previous command, or -1 when there is none.
    int input = -1;
    int lastCode = 0;
    // Children write to the same output directly, so text still buffered here has to go out first
    // to keep the order.
    std::cout << std::flush;
    for (size_t index = 0; index < pipeline.size(); ++index) {
        const Command& command = pipeline[index];
        const bool piped = index + 1 < pipeline.size();
        int fds[2] = {-1, -1};
        if (piped && ::pipe(fds) != 0) return 1;
        const std::optional<Prepared> prepared = prepare(command.text);
        const bool runnable = prepared && ::access(prepared->resolved.c_str(), X_OK) == 0;
        if (!runnable) {
            if (prepared) {
                std::cerr << "'" << prepared->program
                          << "' is not recognized as an internal or external command,\n"
                          << "operable program or batch file.\n";
            }
            lastCode = prepared ? 9009 : 0;
        } else {
            const pid_t child = ::fork();
            if (child == 0) {
                // The pipe ends are connected before the redirections are applied, so in "a >f |
                // b" the file takes the output and b reads nothing. Of several redirections of one
                // handle the last wins.
                if (input >= 0) ::dup2(input, 0);
                if (piped) ::dup2(fds[1], 1);
                for (const Redirect& redirect : command.redirects) {
                    const int fd = openRedirect(redirect);
                    if (fd < 0) {
                        std::cerr << "The system cannot find the file specified.\n";
                        ::_exit(1);
                    }
                    ::dup2(fd, redirect.handle);
                    ::close(fd);
                }
                // The originals are closed once duplicated; a write end left open would keep a
                // reader from ever seeing the end of its input.
                if (input >= 0) ::close(input);
                if (piped) {
                    ::close(fds[0]);
                    ::close(fds[1]);
                }
                // The pointers refer to strings owned by prepared, which stay in place until
                // execv() replaces the process. The program sees the name as typed, not the
                // resolved path.
                std::vector<char*> argv;
                argv.push_back(const_cast<char*>(prepared->program.c_str()));
                for (const auto& arg : prepared->args)
                    argv.push_back(const_cast<char*>(arg.c_str()));
                argv.push_back(nullptr);
                ::execv(prepared->resolved.c_str(), argv.data());
                ::_exit(9009);
            }
            if (child > 0) children.push_back(child);
        }
        if (input >= 0) ::close(input);
        input = -1;
        // The parent gives up its write end so that the next command reaches the end of its input
        // when this one finishes. After a command that couldn't be started, the next one reads an
        // empty input.
        if (piped) {
            ::close(fds[1]);
            input = fds[0];
        }
    }
    if (input >= 0) ::close(input);
    // Waiting begins only after the whole pipeline is started. Waiting earlier could hang for
    // good, with a writer stuck on a full pipe that nobody reads yet.
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ::waitpid(children[i], &status, 0);
        // A child ended by a signal has no exit code and counts as 1.
        if (i + 1 == children.size()) lastCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return lastCode;
}

}  // namespace

int cmd(const Args& args) {
    std::string line;
    for (const auto& arg : args) line += (line.empty() ? "" : " ") + arg;
    const std::optional<Switches> switches = readSwitches(line);
    if (!switches || !switches->command) {
        std::cerr << "fake cmd: only the /c form is supported\n";
        return 1;
    }
    // The outer-quote rule looks at the text before expansion, so quotes inside a variable's value
    // don't affect it.
    std::string command = outerQuotes(*switches->command, switches->keepNoQuotes);
    command = expand(command, '%');
    // This second pass also reads the values the first one put in, so a %A% that holds !B! ends up
    // as the value of B.
    if (switches->delayedExpansion) command = expand(command, '!');

    const std::vector<Command> commands = splitCommands(command);
    int code = 0;
    // Each round takes one command together with those piped to it, and the first one's link
    // decides whether the group runs.
    for (size_t i = 0; i < commands.size();) {
        size_t end = i + 1;
        while (end < commands.size() && commands[end].link == Link::Pipe) ++end;
        const Link link = commands[i].link;
        const bool run = link == Link::First || link == Link::Always ||
                         (link == Link::OnSuccess && code == 0) ||
                         (link == Link::OnFailure && code != 0);
        if (run) {
            code = runPipeline(std::vector<Command>(commands.begin() + static_cast<long>(i),
                                                    commands.begin() + static_cast<long>(end)));
        }
        // A skipped group leaves the code as it was. In "a && b || c" a failing a skips b, and the
        // same code then lets c run.
        i = end;
    }
    return code;
}

}  // namespace fake
