#pragma once
// An authored data record: an object with an identity and a name (the file's asset name), held
// by the resource store (Resources) and referred to through Ref<T>. Destroying a record (through
// Resources::Unload, or by deleting it) empties every Ref to it.
#include <string>

#include "engine/core/Object.h"

class DataAsset : public Object {
public:
    DataAsset() = default;
    explicit DataAsset(std::string name) : Object(std::move(name)) {}

    /// The data file the record was read from ("" for records made in code); loaders of data
    /// embedded in the record report errors as "<SourceFile>: <field>: <reason>".
    const std::string& SourceFile() const { return m_SourceFile; }
    void SetSourceFile(std::string file) { m_SourceFile = std::move(file); }

    /// Ends the record's life for every Ref now; the memory is released by its owner.
    void MarkDestroyed() { EndLife(); }

private:
    std::string m_SourceFile;
};
