// JObject: the root of the object library and of every module.
//
// Virtual slots, in this order: writeContent, readContent, destructor, className, clone, run,
// Register. Module classes (host/module) add their own slots after these.
//
// Persistence: a module's settings are written as keyed values into a JOutputStream and read
// back from a JDictionary (both in JContent.h). The static helpers below are the only calls a
// module needs.
#pragma once

class JOutputStream;
class JDictionary;

class JObject {
 public:
  JObject() = default;
  JObject(const JObject&) = default;
  JObject& operator=(const JObject&) = default;

  // Writes this object's settings. The base writes nothing.
  virtual void writeContent(JOutputStream& out);
  // Restores settings written by writeContent. The base reads nothing.
  virtual void readContent(JDictionary& in);
  // Inline, so that the link data objects a module builds per read cost no call to destroy.
  virtual ~JObject() = default;
  // The registered class name. The base answers "JObject".
  virtual const char* className() const;
  // A new object of the same class copied from this one; null when there is no memory. The base
  // answers a plain JObject.
  virtual JObject* clone() const;
  // Thread body of a runnable object (JThread). The base does nothing.
  virtual void run();
  // Registers a clone of this object with the host's class registry under className(), and
  // returns the class name. Called once per plug-in class from the library's static
  // initialisation. A second registration of the same name is refused: the first stays.
  virtual char* Register();

  // Persistence statics. `key` is the setting's name in the graph file.
  static void putInteger(JOutputStream& out, const char* key, int value);
  // The stored integer, or `defaultValue` when the key is absent or not an integer.
  static int getInteger(JDictionary& in, const char* key, int defaultValue);
  // Stores a JString as text; any other object as its class name and content.
  static void putObject(JOutputStream& out, const char* key, const JObject& object);
  // A new object restored from the key, or null when it is absent. The dictionary owns the
  // returned object and frees it with itself; callers copy what they keep (handles share).
  static JObject* getObject(JDictionary& in, const char* key);
};
