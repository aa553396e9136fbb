/*
 * Reads shader test files from disk into one sorted list that is built on the first request and
 * shared by later callers. Each file is read whole, then scanned twice: the token parser takes
 * tokens and header from it, and a line scan collects the assembly text. A bad file throws, which
 * abandons the whole list, so the next request loads again from the start.
 */
#include "shader_corpus.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "token_file.hpp"

namespace zeb9::test {
namespace {

// The notes that hold the text: "#" and five spaces, then one line of it.
constexpr std::string_view kTextNote = "#     ";

CorpusShader Load(const std::filesystem::path& path, const std::string& name) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // Catches a file that did not open; an empty one sets the fail bit on content instead and goes
    // on to the parser.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    sim::TokenFile file;
    sim::TokenFileError error;
    std::istringstream parse(content.str());
    if (!sim::ParseTokenFile(parse, file, error)) {
        throw std::runtime_error(path.string() + ":" + std::to_string(error.line) + ": " + error.message);
    }
    CorpusShader shader;
    shader.name = name;
    // "ps_1_4/two-phases" gives "ps_1_4".
    shader.model = name.substr(0, name.find('/'));
    shader.tokens = std::move(file.tokens);
    const std::string verdict = file.header["verdict"];
    if (verdict != "valid" && verdict != "invalid") throw std::runtime_error(path.string() + ": no verdict");
    shader.valid = verdict == "valid";
    shader.rule = file.header["rule"];
    if (!shader.valid && shader.rule.empty())
        throw std::runtime_error(path.string() + ": an invalid shader names its rule");
    shader.what = file.header["what"];
    std::istringstream lines(content.str());
    for (std::string line; std::getline(lines, line);) {
        // The binary read keeps the \r of a CRLF ending, and getline drops only the \n.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Spaces beyond the prefix stay, so nested instructions keep their indentation.
        if (line.starts_with(kTextNote)) shader.text += line.substr(kTextNote.size()) + "\n";
    }
    return shader;
}

}  // namespace

const std::vector<CorpusShader>& ShaderCorpus() {
    static const std::vector<CorpusShader> corpus = [] {
        std::vector<CorpusShader> shaders;
        const std::filesystem::path root(ZEB9_SHADER_CORPUS_DIR);
        for (const auto& model : std::filesystem::directory_iterator(root)) {
            if (!model.is_directory()) continue;
            for (const auto& file : std::filesystem::directory_iterator(model.path())) {
                if (file.path().extension() != ".tokens") continue;
                shaders.push_back(
                    Load(file.path(), model.path().filename().string() + "/" + file.path().stem().string()));
            }
        }
        // Directory iteration has no specified order; sorting gives tests the same sequence
        // everywhere.
        std::sort(shaders.begin(), shaders.end(),
                  [](const CorpusShader& a, const CorpusShader& b) { return a.name < b.name; });
        return shaders;
    }();
    return corpus;
}

}  // namespace zeb9::test
