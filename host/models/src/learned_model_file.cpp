/*
 * Wraps a learned model's text in a component document and writes it below a database root, with
 * the folders taken from the model path.
 */
#include "quorl/learned_model_file.h"

#include <filesystem>
#include <fstream>

#include "model_xml.h"
#include "quorl/database_path.h"

namespace quorl {

std::string LearnedModelFile::definitionText(const WString& name, const vcLearnedModel& model,
                                             const WString& description) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<component name=\"" + modelxml::escapedAttribute(toUtf8(name)) + "\">\n";
  if (!description.empty())
    out += "  <description>" + modelxml::escapedText(toUtf8(description)) + "</description>\n";
  // The model text goes in unescaped because it is already XML whose own values were escaped.
  out += "  <model>" + model.GetModelText() + "</model>\n";
  out += "</component>\n";
  return out;
}

std::string LearnedModelFile::write(const std::string& databaseRoot, const WString& modelPath,
                                    const vcLearnedModel& model, const WString& description) {
  Array<WString> parts;
  if (!DatabasePath::split(modelPath, parts) || parts.empty())
    throw Exception(u"Bad learned model path \"%ls\"", modelPath.c_str());
  namespace fs = std::filesystem;
  fs::path file(databaseRoot);
  // All parts but the last are folders: "a/b/c", once split into three parts, ends up as c.xml in
  // a/b under the root.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) file /= toUtf8(parts[i]);
  std::error_code ec;
  // Folders that already exist are not an error here.
  fs::create_directories(file, ec);
  if (ec)
    throw Exception(u"Cannot make the database folder '%s': %s", file.string().c_str(), ec.message().c_str());
  file /= toUtf8(parts.back()) + ".xml";
  std::ofstream outFile(file, std::ios::binary | std::ios::trunc);
  const std::string text = definitionText(parts.back(), model, description);
  outFile << text;
  // Closing before the test flushes the buffer, so a failure in the last write also shows in the
  // stream state.
  outFile.close();
  if (!outFile) throw Exception(u"Cannot write the learned model file '%s'", file.string().c_str());
  return file.string();
}

}  // namespace quorl
