// A mutation fuzz of the command reader: commands cut, spliced and mutated,
// fed in pieces of random size through the splitter, the token check, the
// parse and the log form, as a connection's bytes reach them. It checks that
// nothing crashes or hangs (and, in the sanitizer build, that no memory or
// undefined-behaviour fault occurs).
//
//   command_reader_fuzz [ITERATIONS] [SEED]
#include "services/tcp_service/access_gate_class.h"
#include "services/tcp_service/command_splitter_class.h"
#include "services/tcp_service/tcp_service_class.h"
#include "utils/json_fields.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string token = "0123456789abcdef0123456789abcdef";

const std::vector<std::string> seeds = {
    R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": false }, "DDR": { "ddr": false }, "FPS": { "frame": false }, "GPU": { "freq": false, "load": false }, "MEMORY": { "mem": false }, "OPERATE": { }, "ORDER": 1, "THERM": { "therm": true, "zone": false }, "TOKEN": "0123456789abcdef0123456789abcdef" })",
    R"({"ORDER":5,"OPERATE":{"type":1,"x":540,"y":1170.5},"TOKEN":"0123456789abcdef0123456789abcdef"})",
    R"({"FPS":{"fps":true,"sflock":false,"layer":{"flag":true,"str":"com.a.b/c.D#0"}},"ORDER":4,"TOK\u0045N":"x"})",
    R"({"ORDER":2 /* comment */, "S":"a\"}{\\", "L":[{"a":[1,2,{"b":null}]}]})",
};

const char specials[] = "{}[]\":,\\/#.0129eE-+ \n\r\tu";

std::string mutate(std::mt19937 &random, std::string text)
{
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
        const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 5) {
        case 0: // replace a byte
            if (at < text.size())
                text[at] = static_cast<char>(random() % 4 ? specials[random() % (sizeof specials - 1)] : random() % 256);
            break;
        case 1: // insert
            text.insert(at, 1, specials[random() % (sizeof specials - 1)]);
            break;
        case 2: // cut
            text.erase(at, random() % 16);
            break;
        case 3: // splice another command in
            text.insert(at, seeds[random() % seeds.size()].substr(0, random() % 200));
            break;
        default: // repeat a stretch
            text.insert(at, text.substr(at, random() % 64));
            break;
        }
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
    std::mt19937 random(argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1);
    const AccessGate gate(token);
    PerformData record;
    CommandSplitter splitter;
    size_t applied = 0;
    for (long i = 0; i < iterations; ++i) {
        std::string stream;
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
            stream += mutate(random, seeds[random() % seeds.size()]);
        for (size_t at = 0; at < stream.size();) {
            const size_t piece = 1 + random() % 1024;
            if (!splitter.append(stream.data() + at, std::min(piece, stream.size() - at)))
                splitter.clear();
            at += piece;
            std::string command;
            while (splitter.next(command)) {
                gate.forLog(command);
                Json::Value root;
                if (parseOrderMessage(command, root) && gate.admitsCommand(command))
                    applied += TcpService::readDataFromJson(command, record, gate);
            }
            splitter.takeDropped();
        }
        if (i % 64 == 0)
            splitter.clear();
    }
    std::printf("%ld inputs, %zu commands applied\n", iterations, applied);
    return 0;
}
