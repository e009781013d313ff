/*
 * Gives each object a rising id, from 1, and its life token.
 */
#include "engine/core/Object.h"

namespace {
uint64_t g_NextInstanceId = 1;
}

Object::Object() : m_InstanceId(g_NextInstanceId++), m_Life(std::make_shared<char>(0)) {}
Object::Object(std::string name) : Object() { m_Name = std::move(name); }
Object::~Object() = default;
