// src/reportdefs/uDefinitionUnit.h
//
// One unit of a definition builder's database work: what a report or a page writes
// is kept whole or not at all.
//
//   no transaction open ──▶ start ──step──▶ commit        failure: rollback, raised
//   caller's transaction ──▶ savepoint ──step──▶ released (caller decides)
//                                             failure: back to the savepoint, released, raised
//
// The caller's transaction stays open and usable after a failure, so a builder that
// runs inside another one fails alone and its caller learns why.
#pragma once
#include <functional>
#include <string>

namespace kv {

class TDBManager;

void RunAsOneUnit(TDBManager& dbm, const std::string& savepoint, const std::function<void()>& step);

}  // namespace kv
