// Real XML files written by others, read with the repeat tags their SOURCE.md files name.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "quorl/constants.h"
#include "quorl/node.h"
#include "quorl/xml_reader_functions.h"
#include "tests/support/test_data.h"

namespace {

using quorl::Array;
using quorl::CountedObject;
using quorl::Ptr;
using quorl::W;

// Ends in a slash, so the relative names in the tables can be appended as they are.
const std::string kDataDir = testsupport::sharedTestData("xml").string() + "/";

/// The objects of the file at path, handed to the reader chunk bytes at a time.
Array<Ptr<CountedObject>> readPath(const std::string& path, const char* tag, std::size_t chunk) {
  // Binary mode hands the reader the bytes exactly as they are on disk.
  std::ifstream in(path, std::ios::binary);
  // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(in) << path;
  // The extra parentheses around the first argument keep the line from being parsed as a function
  // declaration.
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  quorl::CXMLReaderFunctions reader;
  Array<Ptr<CountedObject>> objects;
  // chunk must not be zero, or the loop would not advance. The pieces are sent without the end
  // flag; the empty call after the loop sets it.
  for (std::size_t at = 0; at < doc.size(); at += chunk) {
    const std::string piece = doc.substr(at, chunk);
    reader.ReadXMLFromBufferWithRepeatTag(Array<unsigned char>(piece.begin(), piece.end()), W(tag), objects,
                                          false, false);
  }
  reader.ReadXMLFromBufferWithRepeatTag({}, W(tag), objects, false, true);
  return objects;
}

Array<Ptr<CountedObject>> readFile(const std::string& relative, const char* tag, std::size_t chunk) {
  return readPath(kDataDir + relative, tag, chunk);
}

// Molecules and reactions come out as nodes that hold their properties separately, while other
// elements are property collections themselves. Going through here lets a test ask for a value
// without knowing which of the two it has.
quorl::iPropertyCollection* nodeProps(const Ptr<CountedObject>& o) {
  auto* node = quorl::as<quorl::iNode>(o.get());
  return node ? node->getNodeProperties() : quorl::as<quorl::iPropertyCollection>(o.get());
}

// Gives "<absent>" for a property or index that does not exist, and also for a null collection, so
// a test shows a readable difference instead of crashing.
std::string text(quorl::iPropertyCollection* props, const char* name, std::size_t i = 0) {
  quorl::iProperty* p = props ? props->findProperty(W(name)) : nullptr;
  if (!p || i >= p->getValueCount()) return "<absent>";
  return quorl::toUtf8(p->getValueAt(i)->getString());
}

bool isMolecule(const Ptr<CountedObject>& o) { return o->isA(quorl::ClassTag(quorl::KVR_iMoleculeClassTag)); }

// The repository's own molecule file: chunks of a few bytes split every tag and attribute.
TEST(RealXmlFiles, MoleculesOfOurOwnFileWhateverTheChunks) {
  // This file comes with the repository, so unlike the tests below this one has no reason to skip.
  const std::string path = testsupport::testData("xml/three_molecules.cml").string();
  for (std::size_t chunk : {std::size_t{5}, std::size_t{97}, std::size_t{1 << 16}}) {
    SCOPED_TRACE(chunk);
    auto objects = readPath(path, "molecule", chunk);
    ASSERT_EQ(objects.size(), 3u);
    // Atoms and bonds in document order: water has 3 and 2, methanol 6 and 5. The third molecule,
    // with 2 and 1, has no title, and its property must then be absent and not empty.
    const std::pair<int, int> atomsBonds[] = {{3, 2}, {6, 5}, {2, 1}};
    const char* titles[] = {"water", "methanol", "<absent>"};
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(isMolecule(objects[i]));
      EXPECT_EQ(text(nodeProps(objects[i]), "AtomCount"), std::to_string(atomsBonds[i].first));
      EXPECT_EQ(text(nodeProps(objects[i]), "BondCount"), std::to_string(atomsBonds[i].second));
      EXPECT_EQ(text(nodeProps(objects[i]), "title"), titles[i]);
    }
  }
}

TEST(RealXmlFiles, ObjectCountsAndAtomBondCounts) {
  // Stands before any reading: without the shared folder the test is skipped and does not fail on
  // files it cannot open.
  SKIP_WITHOUT_FOLDER(kDataDir);
  // A file may appear with several tags, each giving its own objects. Rows with {0, 0} are
  // molecules without atoms, which still count as objects and report "0". The two propertyMol.cml
  // rows agree because the empty tag takes the root, which there is the one molecule.
  struct Row {
    const char* file;
    const char* tag;
    std::size_t objects;
    // "atoms/bonds" per molecule in order, or empty when the objects are not molecules.
    std::vector<std::pair<int, int>> atomsBonds;
  } rows[] = {
      {"jumbo-converters/test.cml", "molecule", 3, {{29, 32}, {27, 27}, {27, 27}}},
      {"jumbo-converters/reaction.map.cml", "molecule", 2, {{21, 21}, {21, 21}}},
      {"jumbo-converters/reaction.map.cml", "reaction", 1, {}},
      {"jumbo-converters/CID_962.xml", "PC-InfoData", 19, {}},
      {"jumbo-converters/CID_962.cml", "molecule", 1, {{3, 2}}},
      {"jumbo6/example1.cml", "reaction", 1, {}},
      {"jumbo6/example1.cml", "molecule", 5, {{27, 27}, {29, 29}, {34, 36}, {22, 21}, {53, 54}}},
      {"jumbo6/spectator1.cml", "molecule", 6, {{0, 0}, {11, 10}, {3, 2}, {0, 0}, {0, 0}, {14, 14}}},
      {"jumbo6/propertyMol.cml", "molecule", 1, {{5, 4}}},
      {"jumbo6/propertyMol.cml", "", 1, {{5, 4}}},
  };
  for (auto& r : rows) {
    // The small size cuts the files at places unrelated to their markup, and the results must not
    // differ from those of the 4096-byte pieces.
    for (std::size_t chunk : {std::size_t{97}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(r.file) + " tag '" + r.tag + "' chunk " + std::to_string(chunk));
      auto objects = readFile(r.file, r.tag, chunk);
      ASSERT_EQ(objects.size(), r.objects);
      // Runs only over the listed pairs; for a row with an empty list the number of objects is all
      // that is checked.
      for (std::size_t i = 0; i < r.atomsBonds.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(isMolecule(objects[i]));
        EXPECT_EQ(text(nodeProps(objects[i]), "AtomCount"), std::to_string(r.atomsBonds[i].first));
        EXPECT_EQ(text(nodeProps(objects[i]), "BondCount"), std::to_string(r.atomsBonds[i].second));
      }
    }
  }
}

TEST(RealXmlFiles, MoleculePropertiesOfTestCml) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  auto objects = readFile("jumbo-converters/test.cml", "molecule", 4096);
  ASSERT_EQ(objects.size(), 3u);
  // The molecule column is an index into objects. Text with spaces or bars stays one value: "1 3
  // 7" is read whole at index 0 and not split into three.
  struct Row {
    std::size_t molecule;
    const char* name;
    const char* value;
  } rows[] = {
      {0, "title", "1_nitropyrene"},
      {0, "s_m_entry_name", "testoutput.1"},
      {0, "s_user_reactioncentre", "8"},
      {0, "source", "hennemann09cqp_set1"},
      {0, "isozymes", "unknown"},
      {0, "s_user_isozyme_specificity", "unknown"},
      {0, "s_m_entry_id", "2576"},
      {1, "title", "2_methoxyamphetamine_r"},
      {1, "s_m_entry_name", "test.15"},
      {1, "s_user_reactioncentre", "1 3 7"},
      {1, "source", "unwalla2010uah degraaf06csp"},
      {1, "isozymes", "CYP2D6"},
      {1, "reaction", "|aromatic_hydroxylation|aromatic_hydroxylation|o-demethylation|"},
      {1, "i_m_stars", "1"},
      {1, "s_m_entry_id", "2381"},
      {2, "title", "2_methoxyamphetamine_s"},
      {2, "s_m_entry_name", "test.14"},
      {2, "s_m_entry_id", "2380"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.molecule) + " " + r.name);
    EXPECT_EQ(text(nodeProps(objects[r.molecule]), r.name), r.value);
  }
}

TEST(RealXmlFiles, ReactionAndMoleculeDetails) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  // The file is read twice with different tags: first the reaction as one object with its counts,
  // then the two molecules inside it as objects of their own.
  auto reactions = readFile("jumbo-converters/reaction.map.cml", "reaction", 512);
  ASSERT_EQ(reactions.size(), 1u);
  auto* reaction = nodeProps(reactions[0]);
  EXPECT_EQ(text(reaction, "ReactantCount"), "1");
  EXPECT_EQ(text(reaction, "ProductCount"), "1");

  auto molecules = readFile("jumbo-converters/reaction.map.cml", "molecule", 512);
  ASSERT_EQ(molecules.size(), 2u);
  EXPECT_EQ(text(nodeProps(molecules[0]), "id"), "r_mol");
  auto* product = nodeProps(molecules[1]);
  EXPECT_EQ(text(product, "id"), "p_mol");
  // The product's Br carries charge -1 and its atom a8 charge +1.
  quorl::iProperty* elements = product->findProperty(W("atom/elementType"));
  quorl::iProperty* ids = product->findProperty(W("atom/id"));
  quorl::iProperty* charges = product->findProperty(W("atom/formalCharge"));
  ASSERT_TRUE(elements && ids && charges);
  // The three properties are parallel columns, one value per atom, so the same i names the same
  // atom in each. This rests on every atom having a value, with an empty one where the file gives
  // no charge.
  for (std::size_t i = 0; i < elements->getValueCount(); ++i) {
    const std::string element = quorl::toUtf8(elements->getValueAt(i)->getString());
    const std::string id = quorl::toUtf8(ids->getValueAt(i)->getString());
    const std::string charge = quorl::toUtf8(charges->getValueAt(i)->getString());
    if (element == "Br") {
      EXPECT_EQ(charge, "-1");
    }
    if (id == "a8") {
      // A positive charge is compared without a plus sign, as plain text.
      EXPECT_EQ(charge, "1");
    }
  }

  auto example = readFile("jumbo6/example1.cml", "molecule", 4096);
  ASSERT_EQ(example.size(), 5u);
  EXPECT_EQ(text(nodeProps(example[2]), "name"), "triphenylphosphine");
  // The first and the last molecule share the id m1. Objects are therefore told apart by their
  // position, and an equal id neither merges nor replaces one.
  EXPECT_EQ(text(nodeProps(example[0]), "id"), "m1");
  EXPECT_EQ(text(nodeProps(example[4]), "id"), "m1");

  auto water = readFile("jumbo6/spectator1.cml", "molecule", 4096);
  // Index 2 is the molecule with 3 atoms and 2 bonds in the table of counts above; its oxygen is
  // listed first.
  EXPECT_EQ(text(nodeProps(water[2]), "atom/elementType", 0), "O");

  auto propertyMol = readFile("jumbo6/propertyMol.cml", "", 4096);
  // The molecule has five atoms, and value i of this property is i + 1, so a lost or reordered
  // value shows up at its index.
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(text(nodeProps(propertyMol[0]), "atom/foo", i), std::to_string(i + 1));
}

TEST(RealXmlFiles, PubChemRecordAsCollections) {
  SKIP_WITHOUT_FOLDER(kDataDir);
  auto info = readFile("jumbo-converters/CID_962.xml", "PC-InfoData", 4096);
  ASSERT_EQ(info.size(), 19u);
  // Only checks that the nested path leads to a value; what the label says is left open.
  EXPECT_NE(text(nodeProps(info[0]), "PC-InfoData_urn/PC-Urn/PC-Urn_label"), "<absent>");
  auto root = readFile("jumbo-converters/CID_962.xml", "", 4096);
  ASSERT_EQ(root.size(), 1u);
  auto* compound = nodeProps(root[0]);
  // The path begins below the root, whose own name is not part of it.
  const char* path = "PC-Compound_atoms/PC-Atoms/PC-Atoms_element/PC-Element";
  // Three atoms, given by atomic number: 8 is the oxygen and 1 a hydrogen.
  ASSERT_EQ(compound->findProperty(W(path))->getValueCount(), 3u);
  EXPECT_EQ(text(compound, path, 0), "8");
  EXPECT_EQ(text(compound, path, 1), "1");
  // The bond type is read from the attribute named value, hence the "@value" at the end; index 1
  // is the second bond.
  EXPECT_EQ(text(compound, "PC-Compound_bonds/PC-Bonds/PC-Bonds_order/PC-BondType/@value", 1), "single");
}

}  // namespace
