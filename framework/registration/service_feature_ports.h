#pragma once
// The framework's answers to its service actions' and feature functions' hooks: the items,
// pages, handles, users, save requests, controller maps, default levels, stage, pause, online
// game and access tests that those actions and functions reach above the framework's base.
// The menu ports install them with the rest.

class FeatureFunctionHooks;
class ServiceActionHooks;

ServiceActionHooks* ServiceActionPorts();
FeatureFunctionHooks* FeatureFunctionPorts();

void InstallServiceFeaturePorts();
void RemoveServiceFeaturePorts();
