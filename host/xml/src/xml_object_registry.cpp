/*
 * Turns an element into a host object by choosing a builder for its name. A process-wide map
 * behind a mutex holds the registered builders; buildObject asks it first and then tries the
 * built-in forms by local name. The lock covers the map but not the building.
 */
#include "xml_object_registry.h"

#include <map>
#include <mutex>

#include "chemistry_objects.h"
#include "element_properties.h"
#include "host_form.h"

namespace quorl::xmlobjects {

namespace {
struct Registry {
  std::mutex lock;
  std::map<std::string, XMLObjectBuilder, std::less<>> builders;
};

Registry& registry() {
  // Constructed on first use, so a registration made during another file's static initialization
  // finds the map ready.
  static Registry r;
  return r;
}

// A builder registered under the name as written wins over one registered under the local name.
XMLObjectBuilder findBuilder(const XMLElement& element) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (r.builders.empty()) return {};
  auto it = r.builders.find(element.name());
  if (it == r.builders.end()) it = r.builders.find(element.localName());
  // Returned as a copy, so the caller can run it after the lock is released, even if the name is
  // unregistered meanwhile, and a builder may itself call buildObject or registerBuilder without
  // deadlock.
  return it == r.builders.end() ? XMLObjectBuilder() : it->second;
}
}  // namespace

void registerBuilder(const std::string& elementName, XMLObjectBuilder builder) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  // An empty builder removes the entry, so the map holds callable builders only and an empty
  // result from findBuilder means none was found.
  if (builder)
    r.builders[elementName] = std::move(builder);
  else
    r.builders.erase(elementName);
}

void unregisterBuilder(const std::string& elementName) { registerBuilder(elementName, {}); }

Ptr<CountedObject> buildObject(const XMLElement& element) {
  if (XMLObjectBuilder builder = findBuilder(element)) return builder(element);
  const std::string_view name = element.localName();
  if (name == hostform::kCollectionElement) return Ptr<CountedObject>(hostform::readCollection(element));
  if (name == hostform::kNodeElement) return Ptr<CountedObject>(hostform::readNode(element));
  if (name == "molecule") return Ptr<CountedObject>(chemistry::moleculeNode(element));
  if (name == "reaction") return Ptr<CountedObject>(chemistry::reactionNode(element));
  return Ptr<CountedObject>(elementProperties(element));
}

}  // namespace quorl::xmlobjects
