#!/usr/bin/env bash
# placeholder until the test PKI lands
mkdir -p "$1" \&\& touch "$1/.done"
