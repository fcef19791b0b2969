/*
 * Returns the installed prompt service, else a shared ScriptedPrompts that records every text.
 */
#include "platform/prompts.h"

namespace {
ScriptedPrompts g_headless;
PromptService* g_prompts = nullptr;
}  // namespace

PromptService& Prompts() { return g_prompts ? *g_prompts : g_headless; }
void SetPrompts(PromptService* service) { g_prompts = service; }
