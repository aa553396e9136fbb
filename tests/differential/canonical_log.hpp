// Comparing what two simulated hosts received. Each side's pointers into its own memory
// (its adapter and device records, the runtime's argument buffers) are named by place, so
// that the same call on the two sides compares equal; the records a library or model made
// for itself compare by content.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "simulated_host.hpp"

namespace zeb9::differential {

class AddressNames {
public:
    void add(const void* begin, std::size_t size, std::uint32_t label);
    void clear() { regions_.clear(); }
    // The value, or for an address inside a named block that block's label and offset.
    std::uint64_t canonical(std::uint64_t value) const;
    bool named(std::uint64_t value) const;

private:
    struct Region {
        std::uintptr_t begin;
        std::uintptr_t end;
        std::uint32_t label;
    };
    std::vector<Region> regions_;
};

// A field of a record that the runtime fills and that holds pointers into its side's memory.
struct RecordField {
    std::size_t offset;
    std::size_t size;
    bool pointer;
};

// The fields of such a record, given to the host as the first argument of a call: the
// creation, capability and resource records. Empty for every other argument, whose bytes
// are compared as they are.
std::span<const RecordField> PointerRecordFields(sim::Table table, std::size_t index);

// Byte strings equal field by field once the pointers are replaced by their names; the
// padding between fields, which holds whatever the runtime's memory did, does not count.
// Without fields, or for a record cut short (none at all), every byte counts.
bool SameBytes(const std::vector<unsigned char>& a, const AddressNames& namesA, const std::vector<unsigned char>& b,
               const AddressNames& namesB, std::span<const RecordField> fields);

// Empty when the two calls are the same; else what differs.
std::string CallDifference(const sim::HostCall& a, const AddressNames& namesA, const sim::HostCall& b,
                           const AddressNames& namesB);

// Empty when the two device headers hold the same (the shim field by kind).
std::string HeaderDifference(const host::DeviceShimHeader& a, const host::DeviceShimHeader& b);

// One line for a report.
std::string DescribeCall(const sim::HostCall& call, const AddressNames& names);

}  // namespace zeb9::differential
