@echo off
if not defined VM_NAME set "VM_NAME=zelto-pcdn-02-backup"
kestrovan start %VM_NAME%
